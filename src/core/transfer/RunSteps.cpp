/*
 * Supplies the steps that transfer runs share: reading the ticked entries, refusing those that
 * cannot be run, and turning engine failures into log lines and totals. readTickedRows fills the
 * rows and notes which drafts claim the same copy; admitRows later uses that note to keep such
 * rows out. During the work, reportFailures moves the caller's `seen` index through the engine's
 * failure list, so that one failure gives one line. Refusals are counted in the context, apart
 * from the engine's own counter, and takeCounters adds the two at the end.
 */
#include "transfer/RunSteps.h"

#include "projects/CopyPlaces.h"
#include "projects/ProjectEntries.h"
#include "shell/NativePath.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "transfer/SyncEngine.h"

#include <QDir>

namespace vantor::RunSteps {

namespace {

// Translates the engine's action word for the log. A word not listed is kept and only gets the
// ending, so a new engine action still gives a readable line.
QString actionText(const std::string& action)
{
    if (action == "copy")
        return QStringLiteral("复制失败");
    if (action == "delete")
        return QStringLiteral("删除失败");
    if (action == "list")
        return QStringLiteral("读取目录失败");
    if (action == "examine")
        return QStringLiteral("查看失败");
    if (action == "create folder")
        return QStringLiteral("建立目录失败");
    if (action == "mirror")
        return QStringLiteral("拒绝同步");
    if (action == "move")
        return QStringLiteral("移动失败");
    return QString::fromStdString(action) + QStringLiteral("失败");
}

} // namespace

QString addSlash(const QString& text)
{
    return CopyPlaces::withSeparator(text);
}

// Takes off one separator at most: "/b/x//" becomes "/b/x/", and "/" becomes empty.
QString dropSlash(const QString& text)
{
    if (!text.isEmpty() && (text.back() == u'/' || text.back() == QDir::separator()))
        return text.left(text.size() - 1);
    return text;
}

// The part up to and including the last separator or colon: "/a/b.txt" gives "/a/", "C:x" gives
// "C:", and a bare name gives empty text. A path that ends in a separator comes back whole, so use
// dropSlash() first to get the parent of a folder.
QString folderPart(const QString& path)
{
    qsizetype i = path.size();
    while (i > 0 && path.at(i - 1) != u'/' && path.at(i - 1) != QDir::separator() && path.at(i - 1) != u':')
        --i;
    return path.left(i);
}

QString copyFolder(const RunRow& row)
{
    return CopyPlaces::copyFolder(row.source, row.target);
}

// Where the entry's copy itself lies. The target of a draft entry is the folder around its copy,
// while that of a media entry is already the copy.
QString copyOf(const RunRow& row)
{
    return row.draft ? copyFolder(row) : row.target;
}

namespace {

// Every entry of the type (ticked or not) goes into the index of copy places; each row of the run learns which
// drafts share its copy. The store cannot tell which of two such entries owns the copy, so neither runs.
bool markSharedCopies(Connection& store, ProjectType type, QList<RunRow>& rows, QString* error)
{
    // The run's rows are indexed, and every entry of the store is streamed past them (the relation is symmetric).
    CopyPlaces::Index ticked;
    QList<int> rowOf; // index position -> row
    for (int i = 0; i < rows.size(); ++i) {
        const RunRow& row = rows.at(i);
        // Rows of unknown kind stay out of the index, since copyOf() could not tell how to read
        // their target; admitRows refuses them anyway.
        if (!row.knownKind)
            continue;
        ticked.add({row.id, row.draftName, row.source, copyOf(row), row.draft});
        // Only entries that the index took get a place in rowOf. With rows 0 and 2 taken and row 1
        // skipped, rowOf is {0, 2}, and a conflict at position 1 marks row 2.
        if (ticked.lastAdded() >= 0)
            rowOf << i;
    }
    if (rowOf.isEmpty())
        return true;
    return forEachCopyPlace(store, type, true, [&](const CopyPlaces::Entry& entry) {
        for (int position : ticked.conflicts(entry)) {
            QStringList& names = rows[rowOf.at(position)].sharesCopyWith;
            // A draft may overlap through several of its entries, but its name is to appear once
            // in the refusal.
            if (!names.contains(entry.draftName))
                names << entry.draftName;
        }
    }, error);
}

} // namespace

bool readTickedRows(Connection& store, ProjectType type, bool byCreation, bool draftsOnly, QList<RunRow>& rows,
                    QString* error)
{
    rows.clear();
    const ProjectKind& kind = projectKind(type);
    // The type's target column is a fixed name; every value is bound. By name, the draft entry before its media
    // entries whatever the store's collation ("媒体" sorts before "草稿" by code point).
    const QString order = byCreation ? QStringLiteral("pc_draft_create, id")
                                     : QStringLiteral("draft_name, CASE WHEN ifdraft = ? THEN 0 ELSE 1 END, ifdraft, id");
    const QString statement =
        QStringLiteral("SELECT id, draft_name, draft_fold_path_src, %1 AS target, ifdraft FROM tb_draft_info "
                       "WHERE btype = ? AND ifcheck = ?%2 ORDER BY %3")
            .arg(QLatin1String(kind.targetColumn), draftsOnly ? QStringLiteral(" AND ifdraft = ?") : QString(),
                 order);
    // The values must follow the "?" signs of the finished text: type, tick, then the draft filter
    // in WHERE, then the CASE in ORDER BY. With draftsOnly and order by name the draft text is
    // therefore bound twice; with neither, two values are enough.
    SqlParams params{QString::fromUtf16(kind.btype), true};
    if (draftsOnly)
        params << draftEntryText();
    if (!byCreation)
        params << draftEntryText();
    Dataset dataset;
    QString failure;
    // A store closed because it could not be reached (storeFailure) is opened again first: the server may be back.
    if (!store.isOpen() && !store.open(&failure)) {
        if (error)
            *error = QStringLiteral("the store cannot be reached: %1").arg(failure);
        return false;
    }
    // A connection that the server dropped (it restarted, say) is made again and the rows read once more.
    bool read = OpenQuery(store, dataset, statement, params, &failure);
    if (!read) {
        bool reopened = false;
        // storeFailure() both words the reason and tries to reopen. `reopened` stays false when
        // the connection still answers, so a statement that is itself at fault is not sent again.
        failure = storeFailure(store, failure, &reopened);
        read = reopened && OpenQuery(store, dataset, statement, params, &failure);
    }
    if (!read) {
        if (error)
            *error = failure;
        return false;
    }
    for (int i = 0; i < dataset.recordCount(); ++i) {
        RunRow row;
        row.id = dataset.value(i, QStringLiteral("id")).toLongLong();
        row.draftName = dataset.text(i, QStringLiteral("draft_name"));
        row.source = dataset.text(i, QStringLiteral("draft_fold_path_src"));
        row.target = dataset.text(i, QStringLiteral("target"));
        const QString entryKind = dataset.text(i, QStringLiteral("ifdraft"));
        row.draft = entryKind == draftEntryText();
        // A row of any other kind is kept, not dropped, so that admitRows can name it in the log.
        row.knownKind = row.draft || entryKind == mediaEntryText();
        rows << row;
    }
    // Without the full comparison nobody knows whose copy is whose, so a failure here fails the
    // whole read. `rows` may be filled by then with sharesCopyWith incomplete: after false they
    // must not be run.
    if (markSharedCopies(store, type, rows, &failure))
        return true;
    if (error)
        *error = storeFailure(store, failure);
    return false;
}

// Probes the connection with a trivial query. If it answers, the statement was at fault and
// `error` comes back unchanged; otherwise the store is opened again and the text says whether that
// worked. The failed statement is not repeated here, that is left to the caller.
QString storeFailure(Connection& store, const QString& error, bool* reopened)
{
    if (reopened)
        *reopened = false;
    if (store.isOpen() && ExecSql(store, QStringLiteral("SELECT 1")))
        return error;
    QString reopenError;
    const bool opened = store.open(&reopenError);
    if (reopened)
        *reopened = opened;
    return opened ? QStringLiteral("the connection to the store was lost (%1); it is open again: try once more")
                          .arg(error)
                    : QStringLiteral("the store cannot be reached: %1").arg(reopenError.isEmpty() ? error : reopenError);
}

// Splits off the rows that can be run, in their old order. An empty list is logged but is no
// failure.
QList<RunRow> admitRows(RunContext& context, const QList<RunRow>& rows, RunResult& result)
{
    if (rows.isEmpty())
        context.log(nothingTickedText());
    QList<RunRow> admitted;
    for (const RunRow& row : rows) {
        // The first test that fails gives the reason, so a row gets one line at most. A draft's
        // target is not tested for a real last name, because the copy takes its name from the
        // source.
        QString why;
        if (!row.knownKind)
            why = QStringLiteral("项目类型未知，不是草稿也不是媒体");
        else if (!CopyPlaces::isAbsolute(row.source) || !CopyPlaces::isAbsolute(row.target))
            why = QStringLiteral("源路径或目标路径不是完整路径");
        else if (!CopyPlaces::hasRealLastName(row.source))
            why = QStringLiteral("源路径的最后一级不是文件夹或文件的名称");
        else if (!row.draft && !CopyPlaces::hasRealLastName(row.target))
            why = QStringLiteral("目标路径的最后一级不是文件的名称");
        else if (!row.sharesCopyWith.isEmpty())
            why = QStringLiteral("副本位置 %1 与草稿 %2 的副本重叠，无法确定副本属于哪一个")
                      .arg(copyOf(row), row.sharesCopyWith.join(QStringLiteral("、")));
        if (why.isEmpty())
            admitted << row;
        else
            refuse(context, result, QStringLiteral("拒绝处理:") + row.draftName + QLatin1Char(' ') + row.source +
                                        QStringLiteral(": ") + why);
    }
    return admitted;
}

// Adds to context.refusals and not to the engine's FailedItems; takeCounters sums both, so raising
// both here would count the row twice.
void refuse(RunContext& context, RunResult& result, const QString& line)
{
    context.log(line);
    result.failures << line;
    ++context.refusals;
}

// Counts the files for the progress bar without letting failures met on the way show up in the log
// or the totals. A backup copies the same folder right afterwards, and trouble there would
// otherwise be reported twice.
std::int64_t countQuietly(RunContext& context, const QString& folder, std::size_t& seen, RunResult& result,
                          bool sizes)
{
    // Failures from before the count need their lines now, since `seen` is about to jump past
    // them.
    reportFailures(context, seen, result);
    transfer::SyncEngine& engine = context.engine;
    const std::size_t before = engine.failures().size();
    const std::int64_t count = engine.CountFiles(toNativePath(folder), sizes);
    const std::size_t after = engine.failures().size();
    // Relies on each recorded failure having raised FailedItems by one. If 5 were known and
    // counting adds 2, the counter goes from 7 back to 5 and `seen` becomes 7, so reportFailures
    // passes over those two.
    engine.FailedItems -= std::int64_t(after - before);
    seen = after;
    return count;
}

// Logs what was added since the last call and leaves `seen` at the end of the list. The caller
// must keep the same `seen` for the whole run; starting again from 0 would repeat lines.
void reportFailures(RunContext& context, std::size_t& seen, RunResult& result)
{
    const std::vector<transfer::Failure> failures = context.engine.failures();
    for (; seen < failures.size(); ++seen) {
        const transfer::Failure& failure = failures[seen];
        const QString line = actionText(failure.action) + QStringLiteral(": ") + fromNativePath(failure.path) +
                             QStringLiteral(": ") + engineText(failure.reason);
        context.log(line);
        result.failures << line;
    }
}

// Sets the totals instead of adding to them, so a second call does no harm. Two engine failures
// and one refusal give failed = 3.
void takeCounters(RunContext& context, RunResult& result)
{
    result.updated = context.engine.UpdatedFiles;
    result.deleted = context.engine.DeletedItems;
    result.failed = context.engine.FailedItems + context.refusals;
}

QString engineText(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString missingText()
{
    return QStringLiteral("目录或文件不存在!");
}

QString failuresText(qint64 failed)
{
    return QStringLiteral("有 %1 个文件(夹)处理失败，详见日志。").arg(failed);
}

// With run "备份", 12 updated and 3 deleted, the first line reads "备份已中断：已更新文件 12 个，删除旧文件(夹) 3 个。".
// `run` is filled in first and must not itself contain a marker such as %2.
QStringList stoppedLines(const QString& run, const RunResult& result)
{
    QStringList lines{QStringLiteral("%1已中断：已更新文件 %2 个，删除旧文件(夹) %3 个。")
                          .arg(run)
                          .arg(result.updated)
                          .arg(result.deleted)};
    if (result.failed > 0)
        lines << failuresText(result.failed);
    return lines;
}

QString nothingTickedText()
{
    return QStringLiteral("没有勾选的项目。");
}

} // namespace vantor::RunSteps
