/*
 * Sends SQL text to the database through QSqlQuery and reports a failure as false plus a reason,
 * with database errors also going to the log. ExecSql and ForEachRow check the text and the
 * connection, then share runStatement for binding and running. OpenQuery is ForEachRow with a
 * callback that copies each record into a Dataset, so its rows outlive the query. PreparedSql goes
 * its own way: it keeps one query alive between runs and prepares it on first use.
 */
#include "store/Sql.h"

#include "store/Connection.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <exception>
#include <optional>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcStore, "vantor.store")

// Logs a statement's failure and hands its reason to `error`; false.
bool reportFailure(const QSqlQuery& query, const char* what, const QString& statement, QString* error)
{
    // The line carries the statement text but not the bound values.
    qCWarning(lcStore) << what << statement << query.lastError().text();
    if (error)
        *error = query.lastError().text();
    return false;
}

// Runs `statement` with its "?" values bound by position. The caller has checked the text. Without values the text
// goes as it is: the PostgreSQL driver prepares through PREPARE, which takes no CREATE, DROP or ALTER.
bool runStatement(QSqlQuery& query, const QString& statement, const SqlParams& params, QString* error = nullptr)
{
    auto fail = [&](const char* what) { return reportFailure(query, what, statement, error); };
    if (params.isEmpty())
        return query.exec(statement) || fail("statement failed:");
    if (!query.prepare(statement))
        return fail("prepare failed:");
    // addBindValue fills the placeholders from left to right, so the order of `params` must be
    // that of the "?" marks.
    for (const QVariant& value : params)
        query.addBindValue(value);
    return query.exec() || fail("statement failed:");
}

} // namespace

QString Dataset::text(int row, const QString& column) const
{
    // `row` must lie in 0..recordCount()-1; at() does no recovery for an index outside it.
    const QSqlRecord& record = m_rows.at(row);
    // isNull() is also true for a column the record lacks, so a misspelt name reads as empty text,
    // just like NULL.
    if (record.isNull(column))
        return QString();
    const QVariant value = record.value(column);
    // QVariant would spell a Boolean "true". Only a real Boolean is respelled here: a flag that
    // arrives as the integer 1 reads "1", and sqlBool() is the way to interpret it.
    if (value.typeId() == QMetaType::Bool)
        return boolText(value.toBool());
    return value.toString();
}

void Dataset::close()
{
    m_open = false;
    m_rows.clear();
}

bool ExecSql(Connection& connection, const QString& statement, const SqlParams& params, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    try {
        if (statement.trimmed().isEmpty())
            return fail(QStringLiteral("empty statement"));
        if (!connection.isOpen())
            return fail(QStringLiteral("the database is not open"));
        QSqlQuery query(connection.database());
        return runStatement(query, statement, params, error);
    } catch (...) {
        return fail(QStringLiteral("unknown error"));
    }
}

struct PreparedSql::Private
{
    // Held by reference, so the connection must outlive the PreparedSql.
    Connection& connection;
    QString statement;
    std::optional<QSqlQuery> query;
};

PreparedSql::PreparedSql(Connection& connection, const QString& statement)
    : d(std::make_unique<Private>(Private{connection, statement, std::nullopt}))
{
}

PreparedSql::~PreparedSql() = default;

bool PreparedSql::exec(const SqlParams& params, QString* error)
{
    // Dereferences the query, so it may be called only once the query exists; the
    // closed-connection branch below therefore fills `error` itself.
    auto fail = [&](const char* what) { return reportFailure(*d->query, what, d->statement, error); };
    if (!d->connection.isOpen()) {
        if (error)
            *error = QStringLiteral("the database is not open");
        return false;
    }
    if (!d->query) {
        d->query.emplace(d->connection.database());
        if (!d->query->prepare(d->statement)) {
            const bool reported = fail("prepare failed:");
            // Dropped after the reason has been read from it, so that the next exec() prepares
            // afresh instead of running an unprepared query.
            d->query.reset();
            return reported;
        }
    }
    // Binding by index overwrites the values of the previous run. Nothing clears them, so pass a
    // value for every placeholder each time.
    for (int i = 0; i < params.size(); ++i)
        d->query->bindValue(i, params.at(i));
    return d->query->exec() || fail("statement failed:");
}

bool ForEachRow(Connection& connection, const QString& statement, const SqlParams& params,
                const std::function<void(const QSqlQuery& row)>& onRow, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    try {
        if (statement.trimmed().isEmpty())
            return fail(QStringLiteral("empty statement"));
        if (!connection.isOpen())
            return fail(QStringLiteral("the database is not open"));
        QSqlQuery query(connection.database());
        // Has to be set before the statement runs; it lets the driver avoid caching rows already
        // passed.
        query.setForwardOnly(true);
        if (!runStatement(query, statement, params, error))
            return false;
        // The statement has already run by now: an INSERT passed here takes effect although the
        // result is false.
        if (!query.isSelect()) {
            qCWarning(lcStore) << "statement returned no rows to read:" << statement;
            return fail(QStringLiteral("the statement returned no rows to read"));
        }
        // The same query object moves on with each step, so `onRow` must copy whatever it wants to
        // keep.
        while (query.next())
            onRow(query);
        // next() returns false both at the end and on an error; only lastError() tells them apart.
        // Rows read before the error have already been handed out.
        if (query.lastError().isValid()) {
            qCWarning(lcStore) << "reading rows failed:" << statement << query.lastError().text();
            return fail(query.lastError().text());
        }
        return true;
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return fail(QStringLiteral("unknown error"));
    }
}

bool OpenQuery(Connection& connection, Dataset& dataset, const QString& statement, const SqlParams& params,
               QString* error)
{
    dataset.close();
    // Collected aside, so a failure halfway leaves the dataset closed and empty rather than partly
    // filled.
    QList<QSqlRecord> rows;
    if (!ForEachRow(connection, statement, params, [&rows](const QSqlQuery& row) { rows.append(row.record()); },
                    error))
        return false;
    dataset.m_rows = std::move(rows);
    dataset.m_open = true;
    return true;
}

bool sqlBool(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong() != 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    default:
        break;
    }
    // Text is trimmed and matched without regard to case: " T " and "Yes" are true. Otherwise it
    // must be a non-zero number: "1" and "0.5" are true, "0.0" is false.
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("t"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return true;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return isNumber && number != 0.0; // "false", "f", "0", "" and anything else
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace vantor
