#include "transfer/BackupRuns.h"

#include "projects/CopyPlaces.h"
#include "projects/ProjectEntries.h"
#include "shell/NativePath.h"
#include "platform/FileSystem.h"
#include "transfer/ProvenDeletion.h"
#include "transfer/RunSteps.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <QFile>
#include <QFileInfo>


namespace vantor {

namespace {

using namespace RunSteps;
using transfer::Outcome;
using transfer::SyncEngine;

transfer::Path native(const QString& text)
{
    return toNativePath(text);
}

// The bar is per draft: the row's files and bytes, done from 0; the row's count (or the caller) sets the totals.
void startRow(SyncEngine& engine)
{
    engine.ProcessedFiles = 0;
    engine.ProcessedBytes = 0;
    engine.TotalFiles = 0;
    engine.TotalBytes = 0;
}

// What a row's work needs besides the row: the run's result (for lines kept back) and the engine's failures seen so
// far (a row's failures come before its own line).
struct RowRun
{
    RunContext& context;
    RunResult& result;
    std::size_t& seen;
    // A backup that keeps what the backup holds passes most files over: their sizes would cost a query each, so its
    // bar counts files.
    bool sizes = true;
    void flush() { reportFailures(context, seen, result); }
    std::int64_t count(const QString& folder) { return countQuietly(context, folder, seen, result, sizes); }
};

// One media file onto its copy (or back): the folder made, the copy counted, the line written either way.
void copyMedia(RowRun& run, const QString& from, const QString& to, bool overwrite, const QString& label)
{
    SyncEngine& engine = run.context.engine;
    startRow(engine);
    engine.TotalFiles = 1;
    engine.TotalBytes = QFileInfo(from).size();
    transfer::ForceFolder(native(folderPart(to)));
    engine.CopyOneFile(native(from), native(to), overwrite);
    run.flush();
    run.context.log(label + from + QStringLiteral(" 到:") + to);
}

// One draft folder copied into another (a backup into B, a restore back): a folder `from` that is gone is passed
// over without a line; otherwise `to` is made, the tree copied, and the line written.
void copyDraft(RowRun& run, const QString& from, const QString& to, bool overwrite, const QString& label)
{
    SyncEngine& engine = run.context.engine;
    const bool there = transfer::IsFileOrDir(native(from)) == 1;
    startRow(engine);
    if (!there)
        return;
    run.count(from);
    transfer::ForceFolder(native(to));
    engine.CopyTree(native(from), native(to), overwrite);
    run.flush();
    run.context.log(label + from + QStringLiteral(" 到:") + to);
}

void backupRow(RowRun& run, const RunRow& row, bool overwrite)
{
    const QString label = overwrite ? QStringLiteral("备份【覆盖】:") : QStringLiteral("备份【不覆盖】:");
    // A draft folder that is gone has no line; its media entries still run.
    if (row.draft)
        copyDraft(run, addSlash(row.source), BackupRuns::backupFolder(row), overwrite, label);
    else
        copyMedia(run, row.source, row.target, overwrite, label);
}

void restoreRow(RowRun& run, const RunRow& row)
{
    // The backups go over the drafts, as the button says; files of the draft that the backup lacks stay.
    if (row.draft)
        copyDraft(run, BackupRuns::backupFolder(row), addSlash(row.source), true, QStringLiteral("备份恢复:"));
    else
        copyMedia(run, row.target, row.source, true, QStringLiteral("备份【覆盖】:"));
}

// The mark of a move whose deletions have begun: a file beside the backup place B (".<draft folder name>.vantor-move"
// in the target folder), outside every tree that a run walks. While it is there the draft folder may lack files that
// only B holds, so B is never made an image of it.
QString moveMark(const RunRow& row)
{
    return folderPart(copyFolder(row)) + QLatin1Char('.') + CopyPlaces::lastName(row.source) + QStringLiteral(".vantor-move");
}

bool writeMoveMark(const QString& marker, const QString& source, QString* error)
{
    QFile file(marker);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(source.toUtf8() + '\n') > 0
        && file.flush()) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    *error = file.errorString();
    return false;
}

// Moves a draft folder to its backup place. Afterwards the backup place holds the draft as it was, and the draft
// folder goes only as far as that is proven: what the editor writes meanwhile stays where it was written.
void moveRow(RowRun& run, const RunRow& row)
{
    RunContext& context = run.context;
    SyncEngine& engine = context.engine;
    const QString source = addSlash(row.source);
    const QString backup = BackupRuns::backupFolder(row);
    // A media entry's source is a file: media files are never moved.
    const bool there = transfer::IsFileOrDir(native(source)) == 1;
    startRow(engine);
    if (!there)
        return;
    const auto moved = [&] {
        run.flush();
        context.log(QStringLiteral("移动:") + source + QStringLiteral(" 到:") + backup);
    };
    const auto kept = [&](const QString& why) {
        run.flush();
        refuse(context, run.result, QStringLiteral("未移动:") + source + QLatin1Char(' ') + why);
    };

    const QString marker = moveMark(row);
    const bool resuming = transfer::IsFileOrDir(native(marker)) == 2;

    // Before anything is made: a backup place in the draft folder (or holding it) is refused.
    std::error_code error;
    const auto overlap = transfer::FoldersOverlap(native(source), native(backup), error);
    if (error || overlap != platform::Overlap::None) {
        kept(error ? engineText(platform::errorText(error)) : QStringLiteral("备份位置与草稿目录重叠"));
        return;
    }
    run.count(source);

    // Nothing at the backup place yet and the draft folder itself (not a link to it): one rename moves the whole
    // folder when both are on one file system. A link is never renamed: that would move the link, not the draft.
    const platform::NativeString sourceEntry = platform::withoutTrailingSeparators(native(source).native());
    const bool behindLink = platform::queryEntry(sourceEntry, error).kind == platform::EntryKind::Link;
    if (!behindLink && transfer::IsFileOrDir(native(backup)) == 0) {
        transfer::ForceFolder(native(folderPart(dropSlash(backup))));
        if (transfer::MoveByRename(native(source), native(backup), error)) {
            engine.ProcessedFiles = engine.TotalFiles.load();
            engine.ProcessedBytes = engine.TotalBytes.load();
            QFile::remove(marker); // from a move of an earlier backup place that is gone now
            moved();
            return;
        }
        if (!transfer::MovedToOtherFileSystem(error)) {
            engine.addFailure("move", native(source), error);
            kept(engineText(platform::errorText(error)));
            return;
        }
    }
    // Otherwise the backup place is made an image of the draft (what the user had deleted from the draft goes from
    // the backup too, so that a restore gives back exactly what was moved), then checked both ways. After a move
    // that ended part-way through its deletions (stopped, killed, a file kept) the draft folder lacks what went
    // already, and only the backup place holds it: then the draft is copied over the backup, nothing is removed
    // from there, and the check goes one way.
    const std::int64_t failedBefore = engine.FailedItems;
    transfer::ForceFolder(native(backup));
    Outcome mirrored;
    if (resuming) {
        mirrored = engine.CopyTree(native(source), native(backup), true);
        if (mirrored == Outcome::NothingThere)
            mirrored = Outcome::Complete;
    } else {
        engine.SrcRoot = native(source);
        engine.DstRoot = native(backup);
        mirrored = engine.FolderSync();
    }
    if (mirrored == Outcome::Stopped) {
        kept(QStringLiteral("已中断"));
        return;
    }
    if (mirrored != Outcome::Complete || engine.FailedItems > failedBefore) {
        kept(QStringLiteral("有文件未能复制"));
        return;
    }
    for (const bool toBackup : {true, false}) {
        if (!toBackup && resuming)
            break;
        const SyncEngine::TreeCheck check = toBackup ? engine.CheckTreeCopy(native(source), native(backup))
                                                     : engine.CheckTreeCopy(native(backup), native(source));
        if (check.outcome == Outcome::Stopped) {
            kept(QStringLiteral("已中断"));
            return;
        }
        if (check.outcome != Outcome::Complete) {
            kept((toBackup ? QString() : QStringLiteral("备份位置有草稿中没有的文件: ")) + fromNativePath(check.path) +
                 QStringLiteral(": ") + engineText(check.reason));
            return;
        }
    }
    // The mark goes down before the first deletion and stays until the draft folder is gone.
    QString markError;
    if (!resuming && !writeMoveMark(marker, source, &markError)) {
        kept(QStringLiteral("无法记下移动的进度: ") + markError);
        return;
    }
    // Only what the check proved copied goes, file by file, each while it still has the size and time checked.
    const transfer::CopiedTreeDeletion deletion = transfer::DeleteCopiedTree(engine, native(source), native(backup));
    if (deletion.outcome == Outcome::Complete) {
        QFile::remove(marker);
        moved();
        return;
    }
    kept(deletion.outcome == Outcome::Stopped
             ? QStringLiteral("已中断，草稿目录中还有未删除的文件")
             : QStringLiteral("草稿目录中有 %1 项在检查后被修改、新建或无法删除，已保留在原处: %2: %3")
                   .arg(deletion.kept)
                   .arg(fromNativePath(deletion.firstKept), engineText(deletion.reason)));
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
    const QList<RunRow> admitted = admitRows(context, rows, result);
    RowRun run{context, result, seen, kind != Kind::BackupKeep};
    for (const RunRow& row : admitted) {
        if (context.stopRequested())
            break;
        switch (kind) {
        case Kind::Backup:
        case Kind::BackupKeep:
            backupRow(run, row, kind == Kind::Backup);
            break;
        case Kind::Restore:
            restoreRow(run, row);
            break;
        case Kind::Move:
            if (row.draft)
                moveRow(run, row);
            break;
        case Kind::Deletion:
            break;
        }
        run.flush();
    }
    result.stopped = context.stopRequested();
    takeCounters(context, result);
    engine.endRun();
    return result;
}

QStringList closingLines(Kind kind, const RunResult& result)
{
    QString last, run;
    switch (kind) {
    case Kind::Backup:
    case Kind::BackupKeep:
        last = QStringLiteral("完成备份!");
        run = QStringLiteral("备份");
        break;
    case Kind::Restore:
        last = QStringLiteral("完成批量恢复!");
        run = QStringLiteral("批量恢复");
        break;
    case Kind::Deletion:
        last = QStringLiteral("完成批量删除勾选的备份后数据!");
        run = QStringLiteral("批量删除勾选的备份后数据");
        break;
    case Kind::Move:
        last = QStringLiteral("完成移动!");
        run = QStringLiteral("移动");
        break;
    }
    if (result.stopped)
        return stoppedLines(run, result);
    QStringList lines{last};
    if (result.failed > 0)
        lines << failuresText(result.failed);
    return lines;
}

QString question(Kind kind)
{
    switch (kind) {
    case Kind::Restore:
        return QStringLiteral("您在使用恢复已经备份的数据\n\n将使用已经备份的数据,覆盖你的源数据?\n\n确定么?");
    case Kind::Deletion:
        return QStringLiteral("【使用本功能可能会被杀毒软件列为不安全，请把本软件加入白名单！！！】\n\n您在使用【删除备份后的数据】功能"
                              "\n\n备份后的数据将被删除,源数据将被保留\n\n备份后的数据删除成功的项目，将同时从列表中移除。\n\n确定么?");
    case Kind::Move:
        return QStringLiteral("【使用本功能可能会被杀毒软件列为不安全，请把本软件加入白名单！！！】\n\n您在使用移动数据功能"
                              "\n\n源数据将被移动到目标目录\n\n确定么?");
    default:
        return QString();
    }
}

} // namespace BackupRuns

} // namespace vantor
