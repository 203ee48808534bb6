#pragma once

// The steps that the sync runs and the backup runs share: path texts as the runs form them, the ticked rows of a
// type, failures of the engine turned into lines, the run's counters into a result.

#include "transfer/TransferRun.h"

#include <cstddef>

namespace vantor {

class Connection;
enum class ProjectType;

namespace RunSteps {

// AddSlash and DropSlash of the engine on texts (trimmed; the native separator added / one removed).
QString addSlash(const QString& text);
QString dropSlash(const QString& text);
// The part of `path` up to and including its last separator or colon: the folder a file goes into.
QString folderPart(const QString& path);
// The folder's own name: the last part of `source` without separators ("" for a root).
QString lastName(const QString& source);
// Where a draft entry's copy lives: the target folder joined with the draft folder's name (no trailing separator).
QString copyFolder(const RunRow& row);

// The ticked entries of `type`: by draft_name and then the draft entry before its media entries (whatever the
// store's collation), media entries in the order they were made; or by pc_draft_create. `draftsOnly` leaves the
// media entries out. False, with the reason, when the store cannot be read. Call on the store's thread.
bool readTickedRows(Connection& store, ProjectType type, bool byCreation, bool draftsOnly, QList<RunRow>& rows,
                    QString* error);

// One line for every failure the engine recorded since `seen` ("复制失败: <path>: <reason>", …), also kept in the
// result's failure texts.
void reportFailures(RunContext& context, std::size_t& seen, RunResult& result);
// The run's counters (UpdatedFiles, DeletedItems, FailedItems) into the result.
void takeCounters(RunContext& context, RunResult& result);

// "目录或文件不存在!"
QString missingText();

} // namespace RunSteps

} // namespace vantor
