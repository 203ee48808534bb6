#include "transfer/SyncRuns.h"

#include "projects/ProjectEntries.h"
#include "shell/NativePath.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "transfer/SyncEngine.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>

namespace vantor {

namespace {

using transfer::SyncEngine;

// AddSlash and DropSlash of the engine on texts.
QString addSlash(const QString& text)
{
    return fromNativePath(transfer::AddSlash(toNativePath(text).native()));
}

QString dropSlash(const QString& text)
{
    return fromNativePath(transfer::DropSlash(toNativePath(text).native()));
}

// The part of `path` up to and including its last separator or colon: the folder a file goes into.
QString folderPart(const QString& path)
{
    qsizetype i = path.size();
    while (i > 0 && path.at(i - 1) != u'/' && path.at(i - 1) != u'\\' && path.at(i - 1) != u':')
        --i;
    return path.left(i);
}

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
    return QString::fromStdString(action) + QStringLiteral("失败");
}

// Writes one line for every failure the engine recorded since `seen`, and collects their texts.
void reportFailures(RunContext& context, std::size_t& seen, RunResult& result)
{
    const std::vector<transfer::Failure> failures = context.engine.failures();
    for (; seen < failures.size(); ++seen) {
        const transfer::Failure& failure = failures[seen];
        const QString line = actionText(failure.action) + QStringLiteral(": ") + fromNativePath(failure.path) +
                             QStringLiteral(": ") + QString::fromLocal8Bit(failure.reason.c_str());
        context.log(line);
        result.failures << line;
    }
}

void takeCounters(const SyncEngine& engine, RunResult& result)
{
    result.updated = engine.UpdatedFiles;
    result.deleted = engine.DeletedItems;
    result.failed = engine.FailedItems;
}

const QString kMissing = QStringLiteral("目录或文件不存在!");

} // namespace

namespace SyncRuns {

bool readTickedRows(Connection& store, bool draftsOnly, QList<RunRow>& rows, QString* error)
{
    rows.clear();
    const ProjectKind& kind = projectKind(ProjectType::Sync);
    // The type's target column is a fixed name; every value is bound.
    // By draft name, and the draft entry before its media entries whatever the store's collation ("媒体" sorts
    // before "草稿" by code point), media entries in the order they were made.
    const QString statement =
        QStringLiteral("SELECT id, draft_name, draft_fold_path_src, %1 AS target, ifdraft FROM tb_draft_info "
                       "WHERE btype = ? AND ifcheck = ?%2 "
                       "ORDER BY draft_name, CASE WHEN ifdraft = ? THEN 0 ELSE 1 END, ifdraft, id")
            .arg(QLatin1String(kind.targetColumn),
                 draftsOnly ? QStringLiteral(" AND ifdraft = ?") : QString());
    SqlParams params{QString::fromUtf16(kind.btype), true};
    if (draftsOnly)
        params << draftEntryText();
    params << draftEntryText();
    Dataset dataset;
    if (!OpenQuery(store, dataset, statement, params, error))
        return false;
    for (int i = 0; i < dataset.recordCount(); ++i) {
        RunRow row;
        row.id = dataset.value(i, QStringLiteral("id")).toLongLong();
        row.draftName = dataset.text(i, QStringLiteral("draft_name"));
        row.source = dataset.text(i, QStringLiteral("draft_fold_path_src"));
        row.target = dataset.text(i, QStringLiteral("target"));
        row.draft = dataset.text(i, QStringLiteral("ifdraft")) == draftEntryText();
        rows << row;
    }
    return true;
}

QString draftFolderName(const QString& source)
{
    const QString folder = dropSlash(addSlash(source));
    qsizetype i = folder.size();
    while (i > 0 && folder.at(i - 1) != u'/' && folder.at(i - 1) != u'\\')
        --i;
    return folder.mid(i);
}

QString copyFolder(const RunRow& row)
{
    return addSlash(row.target) + draftFolderName(row.source);
}

RunResult syncWork(RunContext& context, const QList<RunRow>& rows, bool reverse)
{
    SyncEngine& engine = context.engine;
    RunResult result;
    std::size_t seen = 0;
    engine.beginRun();

    // Counting: the files of every draft folder (or copy folder), and one file for every media entry, so that the
    // bar and the remaining time reach their end with the run.
    for (const RunRow& row : rows) {
        if (row.draft) {
            const QString root = addSlash(reverse ? copyFolder(row) : row.source);
            engine.setStatusText((QStringLiteral("正在统计: ") + root).toStdString());
            engine.CountFiles(toNativePath(root));
        } else {
            ++engine.TotalFiles;
        }
        if (context.stopRequested()) {
            takeCounters(engine, result);
            result.stopped = true;
            engine.endRun();
            return result;
        }
    }
    // A folder that cannot be counted is no failure of the run: the processing phase reports what it meets.
    seen = engine.failures().size();
    const qint64 countFailures = engine.FailedItems;

    engine.beginPhase();
    for (const RunRow& row : rows) {
        const QString source = reverse ? (row.draft ? copyFolder(row) : row.target) : row.source;
        const QString target = reverse ? row.source : row.target;
        // A draft entry's copy is the folder named like the draft inside its target folder. In reverse, that copy
        // folder itself must be there: a missing copy never empties the draft.
        const int kind = transfer::IsFileOrDir(toNativePath(source));
        if (kind == 0) {
            context.log(addSlash(source) + kMissing);
        } else if (kind == 2) {
            transfer::ForceFolder(toNativePath(folderPart(target)));
            engine.FileSyncProc2(toNativePath(source), toNativePath(target));
        } else {
            const QString sourceRoot = addSlash(source);
            const QString targetRoot = reverse ? addSlash(target) : addSlash(addSlash(target) + draftFolderName(source));
            engine.SrcRoot = toNativePath(sourceRoot);
            engine.DstRoot = toNativePath(targetRoot);
            if (!reverse)
                transfer::ForceFolder(toNativePath(targetRoot));
            engine.setStatusText((QStringLiteral("正在处理: ") + sourceRoot).toStdString());
            engine.FolderSync();
        }
        reportFailures(context, seen, result);
        if (context.stopRequested()) {
            context.log(finishedLine(false));
            result.stopped = true;
            break;
        }
    }
    takeCounters(engine, result);
    result.failed -= countFailures;
    engine.endRun();
    return result;
}

RunResult deleteTargetsWork(RunContext& context, const QList<RunRow>& rows)
{
    SyncEngine& engine = context.engine;
    RunResult result;
    std::size_t seen = 0;
    engine.beginRun();
    engine.TotalFiles = rows.size();
    engine.beginPhase();
    for (const RunRow& row : rows) {
        if (context.stopRequested()) {
            result.stopped = true;
            break;
        }
        const QString copy = row.draft ? addSlash(copyFolder(row)) : row.target;
        engine.setStatusText((QStringLiteral("正在删除: ") + copy).toStdString());
        // The deletion promises that the source stays: when it is gone, this copy is the only one left.
        if (transfer::IsFileOrDir(toNativePath(row.source)) == 0) {
            context.log(QStringLiteral("未删除:") + copy + QStringLiteral(" 源数据已不存在"));
            ++engine.ProcessedFiles;
            continue;
        }
        bool gone = true;
        bool existed = true;
        std::error_code error;
        switch (transfer::IsFileOrDir(toNativePath(copy))) {
        case 0:
            existed = false;
            context.log(copy + kMissing);
            break;
        case 2:
            gone = transfer::DeleteOneFile(toNativePath(copy), error);
            break;
        default:
            gone = transfer::DeleteTree(toNativePath(copy), error);
            break;
        }
        // A copy that could not be removed, wholly or partly, keeps its row (still ticked) for another try.
        if (!gone)
            engine.addFailure("delete", toNativePath(copy), error);
        else
            result.rowsToRemove << row.id;
        if (gone && existed)
            ++engine.DeletedItems;
        reportFailures(context, seen, result);
        context.log(QStringLiteral("删除:") + copy);
        ++engine.ProcessedFiles;
    }
    takeCounters(engine, result);
    engine.endRun();
    return result;
}

bool removeRows(Connection& store, const QList<qint64>& ids, QString* error)
{
    // All or none: a failure part-way leaves every entry, so that the list and the disk still agree.
    QSqlDatabase db = store.database();
    const bool inTransaction = db.transaction();
    for (qint64 id : ids) {
        if (!ExecSql(store, QStringLiteral("DELETE FROM tb_draft_info WHERE id = ?"), {id})) {
            if (error)
                *error = QStringLiteral("the entry %1 could not be removed: %2").arg(id).arg(db.lastError().text());
            if (inTransaction)
                db.rollback();
            return false;
        }
    }
    if (inTransaction && !db.commit()) {
        if (error)
            *error = QStringLiteral("the removal of the entries could not be committed: %1").arg(db.lastError().text());
        db.rollback();
        return false;
    }
    return true;
}

QString resultText(const RunResult& result)
{
    QString text = QStringLiteral("文件夹同步完成，共更新文件 %1 个，删除旧文件(夹) %2 个！").arg(result.updated).arg(result.deleted);
    if (result.failed > 0)
        text += QStringLiteral("有 %1 个文件(夹)处理失败，详见日志。").arg(result.failed);
    return text;
}

QString finishedLine(bool reverse)
{
    return reverse ? QStringLiteral("完成批量反向同步!") : QStringLiteral("完成批量同步!");
}

QString deletionFinishedLine()
{
    return QStringLiteral("完成批量删除勾选的同步后目标数据!");
}

QString reverseQuestion()
{
    return QStringLiteral("您在使用【反向同步】功能\n\n把目标数据的内容，同步到源路径。【提示】如果目标数据的内容为空，"
                          "使用本功能，会清空源路径中的数据\n\n确定么?");
}

QString deletionQuestion()
{
    return QStringLiteral("【使用本功能可能会被杀毒软件列为不安全，请把本软件加入白名单！！！】\n\n您在使用【删除同步后的数据】功能"
                          "\n\n正向同步后的数据,将被删除,源数据将被保留\n\n确定么?");
}

QString stopQuestion()
{
    return QStringLiteral("是否中断处理？");
}

QString busyText()
{
    return QStringLiteral("有任务正在运行，请等待完成或先中断。");
}

} // namespace SyncRuns

} // namespace vantor
