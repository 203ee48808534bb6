#include "transfer/SyncRuns.h"

#include "projects/ProjectEntries.h"
#include "transfer/RunSteps.h"
#include "shell/NativePath.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "platform/FileSystem.h"
#include "transfer/ProvenDeletion.h"
#include "transfer/SyncEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>

namespace vantor {

namespace {

using transfer::SyncEngine;
using namespace RunSteps;

} // namespace

namespace SyncRuns {

bool readTickedRows(Connection& store, bool draftsOnly, QList<RunRow>& rows, QString* error)
{
    return RunSteps::readTickedRows(store, ProjectType::Sync, false, draftsOnly, rows, error);
}

RunResult syncWork(RunContext& context, const QList<RunRow>& rows, bool reverse)
{
    SyncEngine& engine = context.engine;
    RunResult result;
    std::size_t seen = 0;
    engine.beginRun();
    const QList<RunRow> admitted = admitRows(context, rows, result);

    // Counting: the files of every draft folder (or copy folder), and one file for every media entry, so that the
    // bar and the remaining time reach their end with the run. In reverse, what a copy folder holds also decides
    // whether it may be mirrored onto the draft at all.
    QList<std::int64_t> counts;
    for (const RunRow& row : admitted) {
        std::int64_t files = 1;
        if (row.draft) {
            // A folder that cannot be counted is no failure of the run: the processing phase reports what it meets.
            const QString root = addSlash(reverse ? copyFolder(row) : row.source);
            engine.setStatusText(QString(QStringLiteral("正在统计: ") + root).toStdString());
            files = countQuietly(context, root, seen, result);
        } else {
            ++engine.TotalFiles;
            engine.TotalBytes += QFileInfo(reverse ? copyOf(row) : row.source).size();
        }
        counts << files;
        if (context.stopRequested()) {
            takeCounters(context, result);
            result.stopped = true;
            engine.endRun();
            return result;
        }
    }

    engine.beginPhase();
    for (qsizetype i = 0; i < admitted.size(); ++i) {
        const RunRow& row = admitted.at(i);
        const QString source = reverse ? copyOf(row) : row.source;
        const QString target = reverse ? row.source : row.target;
        // A draft entry's copy is the folder named like the draft inside its target folder. In reverse, that copy
        // folder itself must be there, and hold files: a missing or empty copy never empties the draft.
        const int kind = transfer::IsFileOrDir(toNativePath(source));
        if (kind == 0) {
            context.log(addSlash(source) + missingText());
        } else if (row.draft != (kind == 1)) {
            refuse(context, result,
                   QStringLiteral("拒绝处理:") + row.draftName + QLatin1Char(' ') + source +
                       (row.draft ? QStringLiteral(": 草稿项目的源数据不是文件夹") : QStringLiteral(": 媒体项目的源数据不是文件")));
        } else if (kind == 2) {
            transfer::ForceFolder(toNativePath(folderPart(target)));
            engine.FileSyncProc2(toNativePath(source), toNativePath(target));
        } else if (reverse && counts.at(i) == 0) {
            refuse(context, result, addSlash(source) + QStringLiteral("副本目录中没有任何文件，草稿未反向同步!"));
        } else {
            const QString sourceRoot = addSlash(source);
            const QString targetRoot = reverse ? addSlash(target) : addSlash(copyFolder(row));
            engine.SrcRoot = toNativePath(sourceRoot);
            engine.DstRoot = toNativePath(targetRoot);
            if (!reverse)
                transfer::ForceFolder(toNativePath(targetRoot));
            engine.setStatusText(QString(QStringLiteral("正在处理: ") + sourceRoot).toStdString());
            engine.FolderSync();
        }
        reportFailures(context, seen, result);
        if (context.stopRequested()) {
            result.stopped = true;
            break;
        }
    }
    takeCounters(context, result);
    engine.endRun();
    return result;
}

namespace {

// Why the copy `copy` of `row` may not be deleted, or an empty text when its source is proven to hold all of it:
// the source is there (a link that leads nowhere is not), is of the entry's kind, does not overlap the copy, and
// holds every file of the copy with the same size and time.
QString whyCopyStays(SyncEngine& engine, const RunRow& row, const QString& copy, int copyKind)
{
    if (!row.draft && copyKind == 1)
        return QStringLiteral("媒体项目的副本是文件夹，不是文件");
    std::error_code error;
    const auto overlap = transfer::FoldersOverlap(toNativePath(copy), toNativePath(row.source), error);
    if (error)
        return QStringLiteral("无法确认副本与源数据的位置: ") + engineText(platform::errorText(error));
    if (overlap != platform::Overlap::None)
        return QStringLiteral("副本与源数据是同一位置或相互包含");
    // What the source leads to: a link to a drive that is gone is no source.
    const auto sourceInfo = platform::queryTarget(
        platform::withoutTrailingSeparators(toNativePath(row.source).native()), error);
    if (error)
        return QStringLiteral("无法查看源数据: ") + engineText(platform::errorText(error));
    if (sourceInfo.kind == platform::EntryKind::Missing || sourceInfo.kind == platform::EntryKind::Link)
        return QStringLiteral("源数据已不存在");
    if (row.draft) {
        if (sourceInfo.kind != platform::EntryKind::Folder || copyKind != 1)
            return QStringLiteral("源数据或副本不是文件夹");
        const SyncEngine::TreeCheck check = engine.CheckTreeCopy(toNativePath(copy), toNativePath(row.source));
        if (check.outcome == transfer::Outcome::Stopped)
            return QStringLiteral("已中断");
        // The check went from the copy to the source: its path is in the copy, "the copy" of its reason the source.
        if (check.outcome != transfer::Outcome::Complete)
            return QStringLiteral("源数据不完整，副本中的 ") + fromNativePath(check.path) +
                   (check.missing ? QStringLiteral(" 在源数据中不存在") : QStringLiteral(" 与源数据中的不同"));
        return {};
    }
    std::string reason;
    if (!transfer::FileHeldBy(toNativePath(copy), toNativePath(row.source), reason))
        return QStringLiteral("源文件与副本不同: ") + engineText(reason);
    return {};
}

} // namespace

RunResult deleteTargetsWork(RunContext& context, const QList<RunRow>& rows)
{
    SyncEngine& engine = context.engine;
    RunResult result;
    std::size_t seen = 0;
    engine.beginRun();
    const QList<RunRow> admitted = admitRows(context, rows, result);
    engine.TotalFiles = admitted.size();
    engine.beginPhase();
    for (const RunRow& row : admitted) {
        if (context.stopRequested()) {
            result.stopped = true;
            break;
        }
        const QString copy = row.draft ? addSlash(copyFolder(row)) : row.target;
        engine.setStatusText(QString(QStringLiteral("正在删除: ") + copy).toStdString());
        const int copyKind = transfer::IsFileOrDir(toNativePath(copy));
        if (copyKind == 0) {
            // Nothing left to delete, and nothing the entry could still protect: it goes.
            context.log(copy + missingText());
            context.log(QStringLiteral("删除:") + copy);
            result.rowsToRemove << row.id;
            ++engine.ProcessedFiles;
            continue;
        }
        // The deletion promises that the source stays and holds what the copy held: otherwise this copy may be the
        // only one left, and it stays with its entry.
        const QString why = whyCopyStays(engine, row, copy, copyKind);
        if (!why.isEmpty()) {
            reportFailures(context, seen, result);
            refuse(context, result, QStringLiteral("未删除:") + copy + QLatin1Char(' ') + why);
            ++engine.ProcessedFiles;
            if (context.stopRequested()) {
                result.stopped = true;
                break;
            }
            continue;
        }
        std::error_code error;
        const bool gone = copyKind == 2 ? transfer::DeleteOneFile(toNativePath(copy), error)
                                        : transfer::DeleteTree(toNativePath(copy), error);
        // A copy that could not be removed, wholly or partly, keeps its row (still ticked) for another try.
        if (!gone) {
            engine.addFailure("delete", toNativePath(copy), error);
        } else {
            result.rowsToRemove << row.id;
            ++engine.DeletedItems;
        }
        reportFailures(context, seen, result);
        context.log(QStringLiteral("删除:") + copy);
        ++engine.ProcessedFiles;
    }
    takeCounters(context, result);
    engine.endRun();
    return result;
}

bool removeRows(Connection& store, const QList<qint64>& ids, QString* error)
{
    // All or none: a failure part-way leaves every entry, so that the list and the disk still agree.
    QSqlDatabase db = store.database();
    const bool inTransaction = db.transaction();
    for (qint64 id : ids) {
        QString reason;
        if (!ExecSql(store, QStringLiteral("DELETE FROM tb_draft_info WHERE id = ?"), {id}, &reason)) {
            if (inTransaction)
                db.rollback();
            if (error)
                *error = QStringLiteral("the entry %1 could not be removed: %2").arg(id).arg(storeFailure(store, reason));
            return false;
        }
    }
    if (inTransaction && !db.commit()) {
        const QString reason = db.lastError().text();
        db.rollback();
        if (error)
            *error = QStringLiteral("the removal of the entries could not be committed: %1")
                         .arg(storeFailure(store, reason));
        return false;
    }
    return true;
}

QString resultText(const RunResult& result)
{
    QString text = QStringLiteral("文件夹同步完成，共更新文件 %1 个，删除旧文件(夹) %2 个！").arg(result.updated).arg(result.deleted);
    if (result.failed > 0)
        text += failuresText(result.failed);
    return text;
}

QString finishedLine(bool reverse)
{
    return reverse ? QStringLiteral("完成批量反向同步!") : QStringLiteral("完成批量同步!");
}

QStringList closingLines(bool reverse, const RunResult& result)
{
    if (result.stopped)
        return stoppedLines(reverse ? QStringLiteral("批量反向同步") : QStringLiteral("批量同步"), result);
    return {resultText(result), finishedLine(reverse)};
}

QString removedRowsText(qsizetype rows)
{
    return QStringLiteral("已从列表中移除 %1 个目标数据已删除的项目。").arg(rows);
}

QString deletionFinishedLine()
{
    return QStringLiteral("完成批量删除勾选的同步后目标数据!");
}

QStringList deletionClosingLines(const RunResult& result)
{
    if (result.stopped)
        return stoppedLines(QStringLiteral("批量删除勾选的同步后目标数据"), result);
    QStringList lines{deletionFinishedLine()};
    if (result.failed > 0)
        lines << failuresText(result.failed);
    return lines;
}

QString reverseQuestion()
{
    return QStringLiteral("您在使用【反向同步】功能\n\n把目标数据的内容，同步到源路径。【提示】如果目标数据的内容为空，"
                          "使用本功能，会清空源路径中的数据\n\n确定么?");
}

QString deletionQuestion()
{
    return QStringLiteral("【使用本功能可能会被杀毒软件列为不安全，请把本软件加入白名单！！！】\n\n您在使用【删除同步后的数据】功能"
                          "\n\n正向同步后的数据,将被删除,源数据将被保留\n\n同步后的数据删除成功的项目，将同时从列表中移除。\n\n确定么?");
}

QString stopQuestion()
{
    return QStringLiteral("是否中断处理？");
}

QString quitQuestion()
{
    return QStringLiteral("正在运行任务，退出程序将中断任务。\n\n是否中断处理并退出？");
}

QString busyText()
{
    return QStringLiteral("有任务正在运行，请等待完成或先中断。");
}

} // namespace SyncRuns

} // namespace vantor
