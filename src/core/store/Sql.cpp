#include "store/Sql.h"

#include "store/Connection.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcStore, "vantor.store")

// Runs `statement` with its "?" values bound by position. The caller has checked the text. Without values the text
// goes as it is: the PostgreSQL driver prepares through PREPARE, which takes no CREATE, DROP or ALTER.
bool runStatement(QSqlQuery& query, const QString& statement, const SqlParams& params)
{
    if (params.isEmpty()) {
        if (!query.exec(statement)) {
            qCWarning(lcStore) << "statement failed:" << statement << query.lastError().text();
            return false;
        }
        return true;
    }
    if (!query.prepare(statement)) {
        qCWarning(lcStore) << "prepare failed:" << statement << query.lastError().text();
        return false;
    }
    for (const QVariant& value : params)
        query.addBindValue(value);
    if (!query.exec()) {
        qCWarning(lcStore) << "statement failed:" << statement << query.lastError().text();
        return false;
    }
    return true;
}

} // namespace

QString Dataset::text(int row, const QString& column) const
{
    const QSqlRecord& record = m_rows.at(row);
    if (record.isNull(column))
        return QString();
    const QVariant value = record.value(column);
    if (value.typeId() == QMetaType::Bool)
        return boolText(value.toBool());
    return value.toString();
}

void Dataset::close()
{
    m_open = false;
    m_rows.clear();
}

bool ExecSql(Connection& connection, const QString& statement, const SqlParams& params)
{
    try {
        if (statement.trimmed().isEmpty() || !connection.isOpen())
            return false;
        QSqlQuery query(connection.database());
        return runStatement(query, statement, params);
    } catch (...) {
        return false;
    }
}

bool OpenQuery(Connection& connection, Dataset& dataset, const QString& statement, const SqlParams& params)
{
    dataset.close();
    try {
        if (statement.trimmed().isEmpty() || !connection.isOpen())
            return false;
        QSqlQuery query(connection.database());
        query.setForwardOnly(true);
        if (!runStatement(query, statement, params))
            return false;
        if (!query.isSelect()) {
            qCWarning(lcStore) << "statement returned no rows to read:" << statement;
            return false;
        }
        QList<QSqlRecord> rows;
        while (query.next())
            rows.append(query.record());
        if (query.lastError().isValid()) {
            qCWarning(lcStore) << "reading rows failed:" << statement << query.lastError().text();
            return false;
        }
        dataset.m_rows = std::move(rows);
        dataset.m_open = true;
        return true;
    } catch (...) {
        dataset.close();
        return false;
    }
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
