#include "transfer/BackupRuns.h"

#include "projects/ProjectEntries.h"
#include "shell/NativePath.h"
#include "transfer/RunSteps.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <functional>

namespace vantor {

namespace {

using namespace RunSteps;
using transfer::Outcome;
using transfer::SyncEngine;

transfer::Path native(const QString& text)
{
    return toNativePath(text);
}

// The bar is per draft: the row's file count, and ProcessedFiles from 0.
void startRow(SyncEngine& engine, std::int64_t files)
{
    engine.ProcessedFiles = 0;
    engine.TotalFiles = files;
}

// Writes the lines of the failures so far: a row's failures come before its own line.
using Flush = std::function<void()>;

// One media file onto its copy (or back): the folder made, the copy counted, the line written either way.
void copyMedia(RunContext& context, const QString& from, const QString& to, bool overwrite, const QString& label,
               const Flush& flush)
{
    SyncEngine& engine = context.engine;
    startRow(engine, 1);
    transfer::ForceFolder(native(folderPart(to)));
    engine.CopyOneFile(native(from), native(to), overwrite);
    flush();
    context.log(label + from + QStringLiteral(" 到:") + to);
}

// One draft folder copied into another (a backup into B, a restore back): a folder `from` that is gone is passed
// over without a line; otherwise `to` is made, the tree copied, and the line written.
void copyDraft(RunContext& context, const QString& from, const QString& to, bool overwrite, const QString& label,
               const Flush& flush)
{
    SyncEngine& engine = context.engine;
    const bool there = transfer::IsFileOrDir(native(from)) == 1;
    startRow(engine, there ? engine.CountFiles(native(from)) : 0);
    if (!there)
        return;
    transfer::ForceFolder(native(to));
    engine.CopyTree(native(from), native(to), overwrite);
    flush();
    context.log(label + from + QStringLiteral(" 到:") + to);
}

void backupRow(RunContext& context, const RunRow& row, bool overwrite, const Flush& flush)
{
    const QString label = overwrite ? QStringLiteral("备份【覆盖】:") : QStringLiteral("备份【不覆盖】:");
    // A draft folder that is gone has no line; its media entries still run.
    if (row.draft)
        copyDraft(context, addSlash(row.source), BackupRuns::backupFolder(row), overwrite, label, flush);
    else
        copyMedia(context, row.source, row.target, overwrite, label, flush);
}

void restoreRow(RunContext& context, const RunRow& row, const Flush& flush)
{
    // The backups go over the drafts, as the button says; files of the draft that the backup lacks stay.
    if (row.draft)
        copyDraft(context, BackupRuns::backupFolder(row), addSlash(row.source), true, QStringLiteral("备份恢复:"), flush);
    else
        copyMedia(context, row.target, row.source, true, QStringLiteral("备份【覆盖】:"), flush);
}

// Moves a draft folder to its backup place. The draft folder goes only when it is proven to be there whole.
void moveRow(RunContext& context, const RunRow& row, const Flush& flush)
{
    SyncEngine& engine = context.engine;
    const QString source = addSlash(row.source);
    const QString backup = BackupRuns::backupFolder(row);
    // A media entry's source is a file: media files are never moved.
    const bool there = transfer::IsFileOrDir(native(source)) == 1;
    startRow(engine, there ? engine.CountFiles(native(source)) : 0);
    if (!there)
        return;
    const auto moved = [&] {
        flush();
        context.log(QStringLiteral("移动:") + source + QStringLiteral(" 到:") + backup);
    };
    const auto kept = [&](const QString& why) {
        flush();
        context.log(QStringLiteral("未移动:") + source + QLatin1Char(' ') + why);
    };

    // Nothing at the backup place yet: one rename moves the whole folder when both are on one file system.
    if (transfer::IsFileOrDir(native(backup)) == 0) {
        transfer::ForceFolder(native(folderPart(dropSlash(backup))));
        std::error_code error;
        if (transfer::MoveByRename(native(source), native(backup), error)) {
            engine.ProcessedFiles = engine.TotalFiles.load();
            moved();
            return;
        }
        if (!transfer::MovedToOtherFileSystem(error)) {
            engine.addFailure("move", native(source), error);
            kept(QString::fromLocal8Bit(error.message().c_str()));
            return;
        }
    }
    // Otherwise: copied with overwrite, so that the backup place holds the draft as it is; then checked.
    const std::int64_t failedBefore = engine.FailedItems;
    const Outcome copied = engine.CopyTree(native(source), native(backup), true);
    if (copied == Outcome::NothingThere)
        return; // an empty draft folder: nothing to move
    if (copied == Outcome::Stopped) {
        kept(QStringLiteral("已中断"));
        return;
    }
    if (copied != Outcome::Complete || engine.FailedItems > failedBefore) {
        kept(QStringLiteral("有文件未能复制"));
        return;
    }
    const SyncEngine::TreeCheck check = engine.CheckTreeCopy(native(source), native(backup));
    if (check.outcome != Outcome::Complete) {
        kept(check.outcome == Outcome::Stopped
                 ? QStringLiteral("已中断")
                 : fromNativePath(check.path) + QStringLiteral(": ") + QString::fromLocal8Bit(check.reason.c_str()));
        return;
    }
    transfer::ForceFolder(native(backup));
    std::error_code error;
    if (!transfer::DeleteTree(native(source), error))
        engine.addFailure("delete", native(source), error);
    moved();
}

} // namespace

namespace BackupRuns {

bool readTickedRows(Connection& store, Kind kind, QList<RunRow>& rows, QString* error)
{
    return RunSteps::readTickedRows(store, ProjectType::Backup, kind == Kind::Move, false, rows, error);
}

QString backupFolder(const RunRow& row)
{
    return addSlash(copyFolder(row));
}

RunResult work(RunContext& context, Kind kind, const QList<RunRow>& rows)
{
    if (kind == Kind::Deletion)
        return SyncRuns::deleteTargetsWork(context, rows); // the copies of a draft entry sit where its backup does
    SyncEngine& engine = context.engine;
    RunResult result;
    std::size_t seen = 0;
    engine.beginRun();
    engine.beginPhase();
    const Flush flush = [&] { reportFailures(context, seen, result); };
    for (const RunRow& row : rows) {
        if (context.stopRequested())
            break;
        switch (kind) {
        case Kind::Backup:
        case Kind::BackupKeep:
            backupRow(context, row, kind == Kind::Backup, flush);
            break;
        case Kind::Restore:
            restoreRow(context, row, flush);
            break;
        case Kind::Move:
            if (row.draft)
                moveRow(context, row, flush);
            break;
        case Kind::Deletion:
            break;
        }
        reportFailures(context, seen, result);
    }
    result.stopped = context.stopRequested();
    takeCounters(context, result);
    engine.endRun();
    return result;
}

QStringList closingLines(Kind kind, const RunResult& result)
{
    QString last;
    switch (kind) {
    case Kind::Backup:
    case Kind::BackupKeep:
        last = QStringLiteral("完成备份!");
        break;
    case Kind::Restore:
        last = QStringLiteral("完成批量恢复!");
        break;
    case Kind::Deletion:
        last = QStringLiteral("完成批量删除勾选的备份后数据!");
        break;
    case Kind::Move:
        last = QStringLiteral("完成移动!");
        break;
    }
    QStringList lines{result.stopped ? QStringLiteral("已中断，") + last : last};
    if (result.failed > 0)
        lines << QStringLiteral("有 %1 个文件(夹)处理失败，详见日志。").arg(result.failed);
    return lines;
}

QString question(Kind kind)
{
    switch (kind) {
    case Kind::Restore:
        return QStringLiteral("您在使用恢复已经备份的数据\n\n将使用已经备份的数据,覆盖你的源数据?\n\n确定么?");
    case Kind::Deletion:
        return QStringLiteral("【使用本功能可能会被杀毒软件列为不安全，请把本软件加入白名单！！！】\n\n您在使用【删除备份后的数据】功能"
                              "\n\n备份后的数据将被删除,源数据将被保留\n\n确定么?");
    case Kind::Move:
        return QStringLiteral("【使用本功能可能会被杀毒软件列为不安全，请把本软件加入白名单！！！】\n\n您在使用移动数据功能"
                              "\n\n源数据将被移动到目标目录\n\n确定么?");
    default:
        return QString();
    }
}

} // namespace BackupRuns

} // namespace vantor
