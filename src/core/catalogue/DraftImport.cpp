#include "catalogue/DraftImport.h"

#include "catalogue/DraftLocation.h"
#include "catalogue/TextFile.h"
#include "store/Connection.h"
#include "store/Sql.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace vantor {

namespace {

// Rows per INSERT: one statement of many rows saves a round trip per draft on a server. 9 × 100 values stay
// below the oldest SQLite limit of 999 bound parameters.
constexpr int kRowsPerStatement = 100;

// The placeholder names ":v0", ":v1", ... of the values of one statement. Named values bind faster in QtSql than
// positional ones, which get a generated name on every bind.
const QStringList& placeholderNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (int i = 0; i < kRowsPerStatement * int(DraftRow::columnNames().size()); ++i)
            list.append(QStringLiteral(":v%1").arg(i));
        return list;
    }();
    return names;
}

QString insertStatement(int rows)
{
    const QStringList& columns = DraftRow::columnNames();
    const qsizetype width = columns.size();
    QStringList tuples;
    for (int r = 0; r < rows; ++r)
        tuples.append(QLatin1Char('(') + placeholderNames().mid(r * width, width).join(QLatin1Char(','))
                      + QLatin1Char(')'));
    return QStringLiteral("INSERT INTO draft_info (%1) VALUES %2")
        .arg(columns.join(QStringLiteral(", ")), tuples.join(QLatin1Char(',')));
}

// Empty fields are stored as empty texts, not NULL: a null QString would bind as NULL.
QVariant columnValue(const QString& text)
{
    static const QString empty = QString::fromLatin1("", 0);
    return text.isNull() ? QVariant(empty) : QVariant(text);
}

QString translated(const char* text)
{
    return QCoreApplication::translate("vantor::DraftImport", text);
}

// Many in-place updates cost more than writing the table anew (one statement a row, against one a hundred rows):
// above this share of the rows the table is rewritten.
constexpr int kMostUpdatesPerHundredRows = 10;
constexpr int kUpdatesAlwaysAllowed = 100;

// The fields of one row as its statement binds them, from placeholder `firstPlaceholder` on. By name: QtSql's bind
// by position formats a placeholder name for every value, binding by name does not.
void bindRow(QSqlQuery& query, const DraftRow& row, int firstPlaceholder)
{
    const QStringList& names = placeholderNames();
    int position = firstPlaceholder;
    for (const QString* field : row.fields())
        query.bindValue(names.at(position++), columnValue(*field));
}

// Whether the row of `query` (its id, then the nine columns in order) holds `row`'s texts. NULL differs from every
// text: a rewrite would store a text. A value reads as its UTF-8 bytes (SQLite, see storedRowsQuery) or as text.
bool holdsRow(const QSqlQuery& query, const DraftRow& row)
{
    int column = 1;
    for (const QString* field : row.fields()) {
        const QVariant value = query.value(column++);
        if (value.isNull())
            return false;
        if (value.metaType().id() == QMetaType::QByteArray) {
            if (!QAnyStringView::equal(QUtf8StringView(*static_cast<const QByteArray*>(value.constData())), *field))
                return false;
        } else if (value.toString() != *field) {
            return false;
        }
    }
    return true;
}

// The stored rows in id order: the id, then the nine columns. SQLite hands out texts as UTF-16 through a slow
// conversion of its own; as BLOBs it hands out the stored UTF-8 bytes unchanged.
QString storedRowsQuery(bool postgres)
{
    QStringList columns;
    for (const QString& column : DraftRow::columnNames())
        columns.append(postgres ? column : QStringLiteral("CAST(%1 AS BLOB)").arg(column));
    return QStringLiteral("SELECT id, %1 FROM draft_info ORDER BY id").arg(columns.join(QStringLiteral(", ")));
}

// How draft_info turns into the new rows with the fewest writes, keeping ids ascending in the new rows' order: the
// rows equal at the front and at the end stay, the stored rows between them take the new rows between them in
// place (an update where they differ), the stored rows left over are deleted, the new rows left over are inserted
// at the end. New rows in the middle have no ids between their neighbours': then the stored rows at the end do not
// stay either. `rewrite` when that takes more updates than writing everything anew.
struct ReplacePlan
{
    bool rewrite = true;
    std::vector<qsizetype> updates;     // positions: stored row at i takes new row i
    std::vector<qint64> updateIds;
    qint64 firstDeleted = 0, lastDeleted = -1; // the ids deleted, a range; empty when last < first
    qsizetype firstInserted = 0;        // new rows from here on are inserted at the end
};

// Reads draft_info in id order and compares it with `rows`. False on a database error (`failedAction` says where).
bool planReplace(const QList<DraftRow>& rows, bool postgres, ReplacePlan* plan, QSqlQuery& query,
                 QString* failedAction)
{
    *plan = ReplacePlan{};
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM draft_info")) || !query.next()) {
        *failedAction = QStringLiteral("count draft_info");
        return false;
    }
    const qsizetype stored = query.value(0).toLongLong();
    query.finish();
    const qsizetype wanted = rows.size();
    if (stored == 0)
        return true;

    // For each stored row: its id, whether it equals the new row at the same place from the front, and from the end.
    std::vector<qint64> ids;
    std::vector<unsigned char> sameFront, sameEnd;
    ids.reserve(std::size_t(stored));
    sameFront.reserve(std::size_t(stored));
    sameEnd.reserve(std::size_t(stored));
    const qsizetype shift = wanted - stored;
    query.setForwardOnly(true);
    if (!query.exec(storedRowsQuery(postgres))) {
        *failedAction = QStringLiteral("read draft_info");
        return false;
    }
    // A stored row equal to neither new row is updated or deleted, and at most stored - wanted rows are deleted:
    // past this many such rows the table is rewritten whatever follows, and the rest need not be read.
    const qsizetype allowed = std::max<qsizetype>(kUpdatesAlwaysAllowed, wanted * kMostUpdatesPerHundredRows / 100);
    const qsizetype mostUnmatched = allowed + std::max<qsizetype>(0, stored - wanted);
    qsizetype unmatched = 0;
    bool changedMeanwhile = false; // rows added by another connection since the count: write everything
    while (query.next()) {
        const qsizetype i = qsizetype(ids.size());
        if (i == stored) {
            changedMeanwhile = true;
            break;
        }
        ids.push_back(query.value(0).toLongLong());
        const bool front = i < wanted && holdsRow(query, rows.at(i));
        sameFront.push_back(front);
        const qsizetype j = i + shift;
        const bool end = shift == 0 ? front : j >= 0 && j < wanted && holdsRow(query, rows.at(j));
        sameEnd.push_back(end);
        if (!front && !end && ++unmatched > mostUnmatched)
            break;
    }
    if (query.lastError().isValid()) {
        *failedAction = QStringLiteral("read draft_info");
        return false;
    }
    query.finish();
    if (changedMeanwhile || unmatched > mostUnmatched || qsizetype(ids.size()) != stored)
        return true;

    const qsizetype common = std::min(stored, wanted);
    qsizetype front = 0;
    while (front < common && sameFront[std::size_t(front)])
        ++front;
    qsizetype end = 0;
    while (end < common - front && sameEnd[std::size_t(stored - 1 - end)])
        ++end;
    qsizetype storedMiddle = stored - front - end;
    qsizetype wantedMiddle = wanted - front - end;
    if (wantedMiddle > storedMiddle) { // no ids for new rows between kept ones: the end is not kept
        end = 0;
        storedMiddle = stored - front;
        wantedMiddle = wanted - front;
    }
    const qsizetype inPlace = std::min(storedMiddle, wantedMiddle);
    for (qsizetype i = front; i < front + inPlace; ++i) {
        if (!sameFront[std::size_t(i)]) {
            plan->updates.push_back(i);
            plan->updateIds.push_back(ids[std::size_t(i)]);
        }
    }
    if (qsizetype(plan->updates.size()) > allowed) {
        plan->updates.clear();
        plan->updateIds.clear();
        return true;
    }
    if (storedMiddle > wantedMiddle) {
        plan->firstDeleted = ids[std::size_t(front + wantedMiddle)];
        plan->lastDeleted = ids[std::size_t(front + storedMiddle - 1)];
    }
    // With the end kept, every new row is kept or in place.
    plan->firstInserted = end > 0 ? wanted : front + inPlace;
    plan->rewrite = false;
    return true;
}

// Inserts rows[first...] at the end of draft_info, a hundred to a statement; `inserted` after each. On a failure
// returns what `fail` returns for the failed statement, while the statements still exist (PostgreSQL cannot free a
// prepared statement in a failed transaction until it is rolled back).
using StatementFailure = std::function<bool(QSqlQuery& query, const QString& action)>;
bool insertRows(QSqlDatabase& db, const QList<DraftRow>& rows, qsizetype first,
                const std::function<void(qsizetype inserted)>& inserted, const StatementFailure& fail)
{
    // One prepared statement for the full chunks, reused; another for the rest.
    QSqlQuery full(db);
    QSqlQuery rest(db);
    const qsizetype total = rows.size();
    const qsizetype fullChunks = (total - first) / kRowsPerStatement;
    const int restRows = int((total - first) % kRowsPerStatement);
    if (fullChunks > 0 && !full.prepare(insertStatement(kRowsPerStatement)))
        return fail(full, QStringLiteral("prepare insert into draft_info"));
    if (restRows > 0 && !rest.prepare(insertStatement(restRows)))
        return fail(rest, QStringLiteral("prepare insert into draft_info"));
    for (qsizetype from = first; from < total; from += kRowsPerStatement) {
        QSqlQuery& query = (from - first) / kRowsPerStatement < fullChunks ? full : rest;
        const qsizetype end = std::min(total, from + kRowsPerStatement);
        for (qsizetype i = from; i < end; ++i)
            bindRow(query, rows.at(i), int(i - from) * int(DraftRow::columnNames().size()));
        if (!query.exec())
            return fail(query, QStringLiteral("insert into draft_info"));
        inserted(end - from);
    }
    return true;
}

// replaceDraftRows with progress after each statement.
bool replaceRows(Connection& connection, const QList<DraftRow>& rows, const ImportProgress& progress, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!connection.isOpen())
        return fail(QStringLiteral("the database is not open"));
    QSqlDatabase db = connection.database();
    if (!db.transaction())
        return fail(QStringLiteral("begin transaction: %1").arg(db.lastError().text()));
    auto abandon = [&](const QString& reason) {
        db.rollback();
        return fail(reason);
    };
    auto abandonQuery = [&](QSqlQuery& query, const QString& action) {
        const QString reason = QStringLiteral("%1: %2").arg(action, query.lastError().text());
        query.finish();
        return abandon(reason);
    };
    // A one-off statement of the replacement.
    QString reason;
    auto run = [&](const char* action, const QString& statement, const SqlParams& params) {
        if (ExecSql(connection, statement, params, &reason))
            return true;
        reason = QLatin1String(action) + QStringLiteral(": ") + reason;
        return false;
    };

    ReplacePlan plan;
    {
        QSqlQuery read(db);
        if (!planReplace(rows, connection.isPostgres(), &plan, read, &reason))
            return abandonQuery(read, reason);
    }

    const qsizetype total = rows.size();
    // The rows that stay as they are count as done at once.
    qsizetype done = plan.rewrite ? 0 : plan.firstInserted - qsizetype(plan.updates.size());
    bool reportedAll = false;
    auto report = [&](qsizetype rowsDone) {
        done += rowsDone;
        reportedAll = done == total;
        if (progress)
            progress(int(done), int(total));
    };

    if (plan.rewrite) {
        if (!run("delete from draft_info", QStringLiteral("DELETE FROM draft_info"), {}))
            return abandon(reason);
    } else if (!plan.updates.empty()) {
        QStringList assignments;
        const QStringList& columns = DraftRow::columnNames();
        for (qsizetype c = 0; c < columns.size(); ++c)
            assignments.append(columns.at(c) + QStringLiteral(" = ") + placeholderNames().at(c));
        QSqlQuery update(db);
        if (!update.prepare(
                QStringLiteral("UPDATE draft_info SET %1 WHERE id = :id").arg(assignments.join(QStringLiteral(", ")))))
            return abandonQuery(update, QStringLiteral("prepare update of draft_info"));
        for (std::size_t u = 0; u < plan.updates.size(); ++u) {
            bindRow(update, rows.at(plan.updates[u]), 0);
            update.bindValue(QStringLiteral(":id"), plan.updateIds[u]);
            if (!update.exec())
                return abandonQuery(update, QStringLiteral("update draft_info"));
            if ((u + 1) % kRowsPerStatement == 0 || u + 1 == plan.updates.size())
                report(qsizetype(u % kRowsPerStatement) + 1);
        }
    }
    if (plan.lastDeleted >= plan.firstDeleted
        && !run("delete from draft_info", QStringLiteral("DELETE FROM draft_info WHERE id BETWEEN ? AND ?"),
                {plan.firstDeleted, plan.lastDeleted}))
        return abandon(reason);

    if (!insertRows(db, rows, plan.firstInserted, report, abandonQuery))
        return false;
    if (!reportedAll)
        report(0);
    if (!db.commit())
        return abandon(QStringLiteral("commit: %1").arg(db.lastError().text()));
    return true;
}

} // namespace

bool replaceDraftRows(Connection& connection, const QList<DraftRow>& rows, QString* error)
{
    return replaceRows(connection, rows, {}, error);
}

namespace {

// The first half of an import: the index read and parsed. False with `result` failed; true with the rows in
// `content`, or with `result` done when the index lists no drafts (the table is then kept).
bool readIndex(const QString& draftRoot, DraftIndexContent* content, DraftImportResult* result)
{
    auto fail = [result](const QString& line) {
        result->ok = false;
        result->error = line;
        result->logLines.prepend(line);
        return false;
    };
    const QString indexFile = draftIndexPath(draftRoot);
    QByteArray text;
    try {
        text = ReadTextFileUtf8(indexFile);
    } catch (const TextFileOpenError& e) {
        return fail(translated("读取草稿索引失败，列表未更新：%1").arg(QString::fromUtf8(e.what())));
    }
    QString reason;
    // Relative paths in the index are taken inside the index's own folder, not the program's working folder.
    const QString indexFolder = QFileInfo(indexFile).absolutePath();
    if (!getroot_meta_infomsg(text, LocaleDateSeparator(), LocaleTimeSeparator(), content, &reason, indexFolder))
        return fail(translated("草稿索引无法解析，列表未更新：\"%1\": %2").arg(indexFile, reason));
    result->logLines = content->skipped;
    if (content->rows.isEmpty()) {
        // Not an error: the table keeps the previous import and the list is filled from it.
        result->ok = true;
        result->logLines.append(translated("草稿索引 \"%1\" 中没有可列出的草稿，保留上次导入的草稿").arg(indexFile));
    }
    return true;
}

// The second half: the parsed rows written.
void writeRows(Connection& connection, const QList<DraftRow>& rows, const ImportProgress& progress,
               DraftImportResult* result)
{
    if (progress)
        progress(0, int(rows.size()));
    QString reason;
    if (!replaceRows(connection, rows, progress, &reason)) {
        result->ok = false;
        result->error = translated("草稿列表写入数据库失败，列表未更新：%1").arg(reason);
        result->logLines.prepend(result->error);
        return;
    }
    result->ok = true;
    result->imported = int(rows.size());
}

} // namespace

DraftImportResult importDraftIndex(Connection& connection, const QString& draftRoot, const ImportProgress& progress)
{
    DraftImportResult result;
    DraftIndexContent content;
    if (readIndex(draftRoot, &content, &result) && !content.rows.isEmpty())
        writeRows(connection, content.rows, progress, &result);
    return result;
}

CatalogueLoad loadDraftCatalogue(Connection& connection, const QString& draftRoot, DraftListing::Order order,
                                 int firstYear, int lastYear, QChar separator, const ImportProgress& progress,
                                 const EarlyListing& early)
{
    CatalogueLoad load;
    DraftIndexContent content;
    if (!readIndex(draftRoot, &content, &load.import))
        return load;
    if (content.rows.isEmpty()) {
        load.listed = readDraftListing(connection, order, firstYear, lastYear, separator, &load.listing, &load.listError);
        return load;
    }
    // The listing of the rows about to be written is what reading them back would give.
    DraftListing listing = listDraftRows(content.rows, order, firstYear, lastYear, separator);
    if (early) {
        early(std::move(listing));
        load.listedEarly = true;
    } else {
        load.listing = std::move(listing);
    }
    writeRows(connection, content.rows, progress, &load.import);
    load.listed = load.import.ok;
    return load;
}

} // namespace vantor
