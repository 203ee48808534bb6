#include "catalogue/DraftImport.h"

#include "catalogue/DraftLocation.h"
#include "catalogue/TextFile.h"
#include "store/Connection.h"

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

    auto rollback = [&](QSqlQuery& query, const QString& action) {
        const QString reason = QStringLiteral("%1: %2").arg(action, query.lastError().text());
        query.finish();
        db.rollback();
        return fail(reason);
    };

    QSqlQuery clear(db);
    if (!clear.exec(QStringLiteral("DELETE FROM draft_info")))
        return rollback(clear, QStringLiteral("delete from draft_info"));
    clear.finish();

    // One prepared statement for the full chunks, reused; another for the rest.
    QSqlQuery full(db);
    QSqlQuery rest(db);
    const qsizetype total = rows.size();
    const qsizetype fullChunks = total / kRowsPerStatement;
    const int restRows = int(total % kRowsPerStatement);
    if (fullChunks > 0 && !full.prepare(insertStatement(kRowsPerStatement)))
        return rollback(full, QStringLiteral("prepare insert into draft_info"));
    if (restRows > 0 && !rest.prepare(insertStatement(restRows)))
        return rollback(rest, QStringLiteral("prepare insert into draft_info"));

    for (qsizetype first = 0; first < total; first += kRowsPerStatement) {
        QSqlQuery& query = first / kRowsPerStatement < fullChunks ? full : rest;
        const qsizetype end = std::min(total, first + kRowsPerStatement);
        // By name: QtSql's bind by position formats a placeholder name for every value, binding by name does not.
        const QStringList& names = placeholderNames();
        int position = 0;
        for (qsizetype i = first; i < end; ++i) {
            const DraftRow& row = rows.at(i);
            for (const QString* field :
                 {&row.draft_name, &row.draft_id, &row.draft_fold_path, &row.draft_json_file, &row.draft_root_path,
                  &row.tm_draft_create, &row.tm_draft_modified, &row.pc_draft_create, &row.pc_draft_modified})
                query.bindValue(names.at(position++), columnValue(*field));
        }
        if (!query.exec())
            return rollback(query, QStringLiteral("insert into draft_info"));
        if (progress)
            progress(int(end), int(total));
    }
    full.finish();
    rest.finish();
    if (!db.commit()) {
        const QString reason = QStringLiteral("commit: %1").arg(db.lastError().text());
        db.rollback();
        return fail(reason);
    }
    return true;
}

} // namespace

bool replaceDraftRows(Connection& connection, const QList<DraftRow>& rows, QString* error)
{
    return replaceRows(connection, rows, {}, error);
}

DraftImportResult importDraftIndex(Connection& connection, const QString& draftRoot, const ImportProgress& progress,
                                   QList<DraftRow>* written)
{
    if (written)
        written->clear();
    DraftImportResult result;
    auto fail = [&result](const QString& line) {
        result.ok = false;
        result.error = line;
        result.logLines.prepend(line);
        return result;
    };

    const QString indexFile = draftIndexPath(draftRoot);
    QByteArray text;
    try {
        text = ReadTextFileUtf8(indexFile);
    } catch (const TextFileOpenError& e) {
        return fail(translated("读取草稿索引失败，列表未更新：%1").arg(QString::fromUtf8(e.what())));
    }

    DraftIndexContent content;
    QString reason;
    // Relative paths in the index are taken inside the index's own folder, not the program's working folder.
    const QString indexFolder = QFileInfo(indexFile).absolutePath();
    if (!getroot_meta_infomsg(text, LocaleDateSeparator(), LocaleTimeSeparator(), &content, &reason, indexFolder))
        return fail(translated("草稿索引无法解析，列表未更新：\"%1\": %2").arg(indexFile, reason));
    result.logLines = content.skipped;
    if (content.rows.isEmpty()) {
        // Not an error: the table keeps the previous import and the list is filled from it.
        result.ok = true;
        result.logLines.append(translated("草稿索引 \"%1\" 中没有可列出的草稿，保留上次导入的草稿").arg(indexFile));
        return result;
    }

    if (progress)
        progress(0, int(content.rows.size()));
    if (!replaceRows(connection, content.rows, progress, &reason))
        return fail(translated("草稿列表写入数据库失败，列表未更新：%1").arg(reason));
    result.ok = true;
    result.imported = int(content.rows.size());
    if (written)
        *written = std::move(content.rows);
    return result;
}

CatalogueLoad loadDraftCatalogue(Connection& connection, const QString& draftRoot, DraftListing::Order order,
                                 int firstYear, int lastYear, QChar separator, const ImportProgress& progress)
{
    CatalogueLoad load;
    QList<DraftRow> written;
    load.import = importDraftIndex(connection, draftRoot, progress, &written);
    if (!load.import.ok)
        return load;
    if (!written.isEmpty()) {
        load.listing = listDraftRows(written, order, firstYear, lastYear, separator);
        load.listed = true;
    } else {
        load.listed = readDraftListing(connection, order, firstYear, lastYear, separator, &load.listing, &load.listError);
    }
    return load;
}

} // namespace vantor
