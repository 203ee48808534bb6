#pragma once

#include "transfer/TransferRun.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>

namespace vantor {
class Connection;
}

namespace vantor::cli {

// What the run commands (sync, delete-sync-targets, backup, restore, delete-backups, move) share: the options, the
// refusal without --yes, and one run of the run core on the ticked entries of the store the program would open —
// the first connection, DBSetting.dat in the data folder, or in the folder named by --data-dir.

// Writes `text` and a line break to standard error at once.
void writeErrLine(const QString& text);
// Writes `text` to standard output and flushes it.
void writeOut(const QString& text);
// Writes `bytes` to `stream` and flushes it; what the stream refuses (a reader that has gone away) is dropped.
void writeTo(std::FILE* stream, const QByteArray& bytes);

// --yes, --data-dir DIR (once) and the command's own flags, in any order; nullopt on anything else.
struct RunOptions
{
    bool yes = false;
    QString dataDir;
    QStringList flags; // the command's own flags that were given
    bool has(const QString& flag) const { return flags.contains(flag); }
};
std::optional<RunOptions> parseRunOptions(const QStringList& arguments, const QStringList& ownFlags = {});

// The answer to a destructive command without --yes: what it would do and the window's question, on standard
// error. Returns 2.
int refuseWithoutYes(const QString& command, const QString& what, const QString& question);

// One run command: where its rows come from, its work, and how it ends.
struct RunCommand
{
    QString entries; // "sync entries": named when the rows cannot be read
    std::function<bool(Connection& store, QList<RunRow>& rows, QString* error)> readRows;
    std::function<RunResult(RunContext& context, const QList<RunRow>& rows)> work;
    bool statusLines = false; // the engine's status text at most every 5 s when it changed, and once at the end
    bool removeRows = false;  // after the work (also after a stop) the entries of RunResult::rowsToRemove go, with
                              // a line that says how many; the JSON gets removed_rows
    std::function<QStringList(const RunResult& result)> closingLines; // written after all of the above
};

// Runs `command` on the store of the data folder `dataDir` (empty: the one the program would use): the rows are
// read, the work runs on the run core's worker while the event loop writes its lines — time-stamped, as the
// window's log writes them — to standard error and to the daily log; SIGINT and SIGTERM (Ctrl+C, Ctrl+Break,
// closing the console on Windows) stop it at the next file. Their handlers come first, before the store is opened:
// a stop signalled before the work begins ends the run at once as stopped, with nothing done; one that comes after
// the work has ended changes nothing. Then one JSON object on standard output: updated,
// deleted, failed, stopped, failures (texts) and, with removeRows, removed_rows.
// Returns the process exit code: 0; 1 when an operation failed, the run was stopped, the store cannot be opened
// or read, or a run is active already (nothing on standard output then).
int runCommand(const QString& dataDir, const RunCommand& command);

} // namespace vantor::cli
