#pragma once

#include "transfer/TransferRun.h"

namespace vantor {

class Connection;

// The backup runs: a backup copies every ticked draft folder into the folder named like it inside its backup
// folder (B) and every media file onto its copy, with or without replacing what is there; a restore copies them
// back over the drafts (replacing); the deletion removes the backups of the ticked entries; a move takes draft
// folders to their backup place, and removes a draft folder only when every one of its files is proven to be
// there. Rows in (read on the store's thread), work on the run's worker, lines and a result out; the page
// "备份..." (BackupPage) and vantor-cli bind them.
namespace BackupRuns {

enum class Kind { Backup, BackupKeep, Restore, Deletion, Move };

// The ticked backup entries: by draft_name and then the draft entry before its media entries, or (the move) by
// pc_draft_create. False, with the reason, when the store cannot be read. Call on the store's thread.
bool readTickedRows(Connection& store, Kind kind, QList<RunRow>& rows, QString* error = nullptr);

// B: the folder that holds a draft's backup, the backup folder joined with the draft folder's name, with a
// trailing separator.
QString backupFolder(const RunRow& row);

// The work of a run, for TransferRun::start. Per row the engine's TotalFiles and TotalBytes are the row's files and
// their sizes (BackupKeep: TotalBytes 0, the bar counts files), and ProcessedFiles and ProcessedBytes go from 0 (the
// bar is per draft); UpdatedFiles, DeletedItems and the failures add up over the
// run. Every failure of the engine is one line. Honours StopRequested between rows and inside the engine. The
// final lines are the owner's (closingLines), written after what it does at the end (the deletion removes rows).
//   Backup / BackupKeep: a draft folder that exists is copied into B ("备份【覆盖】:" or "备份【不覆盖】:", S, " 到:",
//     B); a media file is copied onto its copy, replacing it only for Backup (the line is written either way).
//   Restore: a backup folder B that exists is copied over the draft folder, replacing ("备份恢复:", B, " 到:", S);
//     a media copy is copied back over the media file ("备份【覆盖】:", copy, " 到:", media file).
//   Deletion: as the sync runs' deletion of the copies (B of a draft entry, the copy of a media entry).
//   Move: a draft folder (never a link to one: that is copied) is renamed to B when B does not exist yet and both
//     are on one file system; otherwise B is made an image of it (mirrored), checked both ways, and then the draft
//     folder's files are deleted one by one, each only while it still has the size and time checked, and its
//     folders only when empty ("移动:", S, " 到:", B). A backup place that overlaps the draft folder, a copy that
//     failed or differs, or files written meanwhile leave the draft folder (or what is left of it) in place
//     ("未移动:", S, " ", the reason), counted as a failure. Media entries are left alone. A move whose deletions
//     began leaves a mark beside B (".<name>.vantor-move") until the draft folder is gone; a move that finds it
//     (after a stop, a kill or a kept file) copies what is left over B and removes nothing from B.
// Every run first refuses the rows that are not well formed or share their copy (RunSteps::admitRows).
RunResult work(RunContext& context, Kind kind, const QList<RunRow>& rows);

// The lines that end a run: its final line ("完成备份!", "完成批量恢复!", "完成批量删除勾选的备份后数据!", "完成移动!"),
// or for a stopped run the line that says so and what was done (RunSteps::stoppedLines: "备份已中断：…"), then
// "有 %d 个文件(夹)处理失败，详见日志。" when something failed.
QStringList closingLines(Kind kind, const RunResult& result);

// The confirmation of a run (empty for the two backups, which ask nothing).
QString question(Kind kind);

} // namespace BackupRuns

} // namespace vantor
