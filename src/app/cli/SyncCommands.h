#pragma once

#include <QStringList>

namespace vantor::cli {

// "vantor-cli sync [--reverse --yes] [--data-dir DIR]": the batch sync of the window's sync page (with --reverse the
// reverse sync) on the ticked sync entries of the store the program would open — the first connection,
// DBSetting.dat in the data folder, or in DIR.
// "vantor-cli delete-sync-targets --yes [--data-dir DIR]": deletes the copies of the ticked sync entries and then
// the entries whose copies are gone.
//
// The run's log lines go to standard error as the window's log writes them ("YYYYMMDD-HH:MM:SS  message") and into
// the daily log of the data folder; the engine's status text is written at most every 5 s, when it changed. After
// a run that was not stopped come the result line (sync) and the closing line. Standard output gets one JSON
// object: updated, deleted, failed, failures (texts), stopped and, for the deletion, removed_rows.
// --reverse and delete-sync-targets refuse without --yes, saying what they would do. SIGINT and SIGTERM (Ctrl+C,
// Ctrl+Break, closing the console on Windows) stop the run at the next file.
// Returns the process exit code: 0; 1 when an operation failed, the store cannot be opened or read, or the run was
// stopped; 2 on bad usage and on a missing --yes.
int runSync(const QStringList& arguments);
int runDeleteSyncTargets(const QStringList& arguments);

} // namespace vantor::cli
