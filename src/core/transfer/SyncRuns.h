#pragma once

#include "transfer/TransferRun.h"

namespace vantor {

class Connection;

// The sync runs: a batch sync mirrors every ticked sync entry onto its copy (a draft folder onto the subfolder of
// its target folder named like it, a media file onto its copy file), a reverse sync mirrors the copies back, and
// the deletion removes the copies of the ticked entries. Rows in (read on the store's thread), work on the run's
// worker, lines and a result out; the window (SyncPage) and vantor-cli bind them.
namespace SyncRuns {

// The ticked sync entries ordered by draft_name and then ifdraft, all of them or the draft entries only. False,
// with the reason, when the store cannot be read. Call on the thread that owns `store`.
bool readTickedRows(Connection& store, bool draftsOnly, QList<RunRow>& rows, QString* error = nullptr);

// The work of a batch sync (`reverse` false) or reverse sync, for TransferRun::start. `rows` are the ticked
// entries (drafts and media); rows that are not well formed or share their copy are refused first, one line each
// (RunSteps::admitRows). Counting phase: TotalFiles gets the files of every draft folder (reverse: of every copy
// folder) and one for every media entry; the phase then begins (PhaseTick). Processing phase, per row: a missing
// source writes "<source><sep>目录或文件不存在!" and goes on; a source of the other kind (a draft entry's file, a media
// entry's folder) is refused; a media file is brought up to date; a draft folder is mirrored onto its copy folder.
// In reverse, a copy folder that holds no file at all is refused like a missing one: the draft stays as it is.
// Every failure of the engine becomes one line. A stop ends the work (the owner writes closingLines()). Honours
// StopRequested between rows and inside the engine. TotalBytes gets the sizes of what is counted.
RunResult syncWork(RunContext& context, const QList<RunRow>& rows, bool reverse);

// The work of the deletion of the ticked sync targets: per row the copy (the copy folder of a draft entry, the copy
// file of a media entry) is deleted and "删除:" and the copy's path written, but only when the source is proven to
// hold all of it: the source is there (a link that leads nowhere is not), does not overlap the copy, and holds every
// file of the copy with the same size and time (a media entry: one file, never a folder). Otherwise
// "未删除:" <copy> " " why, a failure, and the row stays. A copy that is gone writes "<copy>目录或文件不存在!" and
// "删除:" <copy>, and its row goes. A copy that cannot be removed (wholly or partly) gets a failure line and its
// row stays. RunResult::rowsToRemove lists the rows whose copies are gone. Honours StopRequested between rows.
RunResult deleteTargetsWork(RunContext& context, const QList<RunRow>& rows);

// Removes the given entries from tb_draft_info (after a deletion). False, with the reason, when the statement
// failed. Call on the store's thread.
bool removeRows(Connection& store, const QList<qint64>& ids, QString* error = nullptr);

// "文件夹同步完成，共更新文件 %d 个，删除旧文件(夹) %d 个！", followed by "有 %d 个文件(夹)处理失败，详见日志。" when
// something failed.
QString resultText(const RunResult& result);

// The texts of the page and its boxes, as the window and vantor-cli show them.
QString finishedLine(bool reverse);      // "完成批量同步!" / "完成批量反向同步!"
// The lines that end a sync: resultText() and finishedLine(); a stopped one ends with the line that says so and what
// was done ("批量同步已中断：已更新文件 %d 个，删除旧文件(夹) %d 个。", RunSteps::stoppedLines).
QStringList closingLines(bool reverse, const RunResult& result);
// "已从列表中移除 %d 个目标数据已删除的项目。": the entries a deletion took from the list.
QString removedRowsText(qsizetype rows);
QString deletionFinishedLine();          // "完成批量删除勾选的同步后目标数据!"
// The deletion's last lines: deletionFinishedLine(), then failuresText() when anything failed or was kept; a stopped
// one ends with RunSteps::stoppedLines().
QStringList deletionClosingLines(const RunResult& result);
QString reverseQuestion();               // the three paragraphs of the reverse-sync confirmation
QString deletionQuestion();              // the five paragraphs of the deletion's confirmation
QString stopQuestion();                  // "是否中断处理？"
// The question on closing the window during a run: that the program quits, then the stop question's words.
QString quitQuestion();
QString busyText();                      // "有任务正在运行，请等待完成或先中断。"

} // namespace SyncRuns

} // namespace vantor
