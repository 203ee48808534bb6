#pragma once

#include <QStringList>

namespace vantor::cli {

// The backup runs of the window's backup page on the ticked backup entries of the store the program would open
// (the first connection, DBSetting.dat in the data folder, or in DIR):
// "vantor-cli backup [--keep] [--data-dir DIR]": copies the drafts and media files to their backups, replacing
// what is there (with --keep, keeping it);
// "vantor-cli restore --yes [--data-dir DIR]": copies the backups back over the drafts and media files;
// "vantor-cli delete-backups --yes [--data-dir DIR]": deletes the backups, then the entries whose backups are gone;
// "vantor-cli move --yes [--data-dir DIR]": moves the draft folders to their backup place.
//
// Lines, JSON and exit codes as the sync commands (RunCommands.h); the run's closing lines are the window's. restore,
// delete-backups and move refuse without --yes, saying what they would do and echoing the window's question.
// Returns the process exit code.
int runBackup(const QStringList& arguments);
int runRestore(const QStringList& arguments);
int runDeleteBackups(const QStringList& arguments);
int runMove(const QStringList& arguments);

} // namespace vantor::cli
