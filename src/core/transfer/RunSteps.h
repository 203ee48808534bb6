#pragma once

// The steps that the sync runs and the backup runs share: path texts as the runs form them, the ticked rows of a
// type, failures of the engine turned into lines, the run's counters into a result.

#include "transfer/TransferRun.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor {

class Connection;
enum class ProjectType;

namespace RunSteps {

// Paths as the runs form them from the stored texts. Nothing is trimmed: a folder whose name ends in a blank is that
// folder. addSlash adds the native separator unless one ends the text (an empty text stays empty); dropSlash removes
// one trailing separator.
QString addSlash(const QString& text);
QString dropSlash(const QString& text);
// The part of `path` up to and including its last separator or colon: the folder a file goes into.
QString folderPart(const QString& path);
// Where a draft entry's copy lives: the target folder joined with the draft folder's name (no trailing separator).
QString copyFolder(const RunRow& row);
// The copy of an entry: copyFolder() of a draft entry, the stored target of a media entry.
QString copyOf(const RunRow& row);

// The ticked entries of `type`: by draft_name and then the draft entry before its media entries (whatever the
// store's collation), media entries in the order they were made; or by pc_draft_create. `draftsOnly` leaves the
// media entries out. False, with the reason, when the store cannot be read. Call on the store's thread.
bool readTickedRows(Connection& store, ProjectType type, bool byCreation, bool draftsOnly, QList<RunRow>& rows,
                    QString* error);

// The reason a statement of the runs on `store` failed, as its line names it: when not even "SELECT 1" answers, the
// store cannot be reached (a server that stopped, a network gone), which the text says first; the connection is then
// opened afresh once (`reopened` tells whether that worked: the statement may then be tried again), so that the next
// click works as soon as the server is back. Otherwise `error` as it is (a locked or read-only database). Call on the
// store's thread.
QString storeFailure(Connection& store, const QString& error, bool* reopened = nullptr);

// Checks every row before the run touches anything (no row at all: the line nothingTickedText() first): both paths
// absolute, a source (and a media entry's copy) whose last part is a real name, a known kind, a copy that no other
// entry of the type shares. A row that fails gets one line ("拒绝处理:" <draft name> " " <source> ": " why), counts as a
// failure (RunContext::refusals, the result's failure texts) and is left out of what is returned. Call on the worker
// before the run's first file.
QList<RunRow> admitRows(RunContext& context, const QList<RunRow>& rows, RunResult& result);
// A row kept back during the run: its line is written, kept among the result's failure texts and counted.
void refuse(RunContext& context, RunResult& result, const QString& line);
// Counts the files under `folder` (engine.CountFiles, with their sizes for a bar in bytes when `sizes`) for the bar
// without a failure of its own: a folder that cannot be listed is reported once, by the step that then works on it.
// Writes the failures pending before it (reportFailures) and moves `seen` past the count's.
std::int64_t countQuietly(RunContext& context, const QString& folder, std::size_t& seen, RunResult& result,
                          bool sizes = true);

// One line for every failure the engine recorded since `seen` ("复制失败: <path>: <reason>", …), also kept in the
// result's failure texts.
void reportFailures(RunContext& context, std::size_t& seen, RunResult& result);
// The run's counters (UpdatedFiles, DeletedItems, FailedItems plus the rows refused) into the result.
void takeCounters(RunContext& context, RunResult& result);

// A text of the engine (a failure's reason, a check's reason, an error's message) as the log shows it: the engine
// writes UTF-8 (paths through appendUtf8), on every system; never the local 8-bit code page, which is GBK on a
// Chinese Windows and would garble every Chinese path in a failure line.
QString engineText(const std::string& text);

// "目录或文件不存在!"
QString missingText();
// "有 %d 个文件(夹)处理失败，详见日志。": how a run with failures says so, after its final line or in its result.
QString failuresText(qint64 failed);
// How a stopped run ends, instead of its usual last line: "<run>已中断：已更新文件 %d 个，删除旧文件(夹) %d 个。", then
// failuresText() when something failed.
QStringList stoppedLines(const QString& run, const RunResult& result);
// "没有勾选的项目。": a run asked for with nothing ticked.
QString nothingTickedText();

} // namespace RunSteps

} // namespace vantor
