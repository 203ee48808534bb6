/*
 * Turns four command lines into runs on the ticked backup entries. Each entry point parses its
 * arguments, picks a BackupRuns::Kind and ends in run(), which binds that kind into the callbacks
 * of a RunCommand and leaves the store, the run and the exit code to runCommand(). The three
 * commands that need consent pass through runConfirmed(), which answers a missing --yes before
 * runCommand() is reached.
 */
#include "cli/BackupCommands.h"

#include "cli/RunCommands.h"

#include "transfer/BackupRuns.h"

#include <cstdio>
#include <optional>

namespace vantor::cli {

namespace {

const char kUsage[] = "usage: vantor-cli backup [--keep] [--data-dir DIR]\n"
                      "       vantor-cli restore --yes [--data-dir DIR]\n"
                      "       vantor-cli delete-backups --yes [--data-dir DIR]\n"
                      "       vantor-cli move --yes [--data-dir DIR]\n";

const QString kKeep = QStringLiteral("--keep");

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int run(const RunOptions& options, BackupRuns::Kind kind)
{
    RunCommand command;
    command.entries = QStringLiteral("backup entries");
    // The callbacks hold their own copy of kind. runCommand() calls readRows first, then work on
    // the worker thread with the rows read, and closingLines once the result is there.
    command.readRows = [kind](Connection& store, QList<RunRow>& rows, QString* error) {
        return BackupRuns::readTickedRows(store, kind, rows, error);
    };
    command.work = [kind](RunContext& context, const QList<RunRow>& rows) {
        return BackupRuns::work(context, kind, rows);
    };
    command.statusLines = kind != BackupRuns::Kind::Deletion;
    // When set, runCommand() removes the rows listed in the result's rowsToRemove and adds
    // removed_rows to the JSON, even when it is 0.
    command.removeRows = kind == BackupRuns::Kind::Deletion; // also after a stop: those backups are gone
    command.closingLines = [kind](const RunResult& result) { return BackupRuns::closingLines(kind, result); };
    return runCommand(options.dataDir, command);
}

// A command that changes the drafts or deletes backups: without --yes it says what it would do and changes
// nothing.
int runConfirmed(const QStringList& arguments, const QString& name, BackupRuns::Kind kind, const QString& what)
{
    const std::optional<RunOptions> options = parseRunOptions(arguments);
    if (!options)
        return usage();
    // The arguments are checked first, so a malformed line gets the usage text even when --yes is
    // missing too; both cases exit with 2.
    if (!options->yes)
        return refuseWithoutYes(name, what, BackupRuns::question(kind));
    return run(*options, kind);
}

} // namespace

int runBackup(const QStringList& arguments)
{
    // The shared parser also takes --yes; it has no effect here, since a backup does not ask.
    const std::optional<RunOptions> options = parseRunOptions(arguments, {kKeep});
    if (!options)
        return usage();
    return run(*options, options->has(kKeep) ? BackupRuns::Kind::BackupKeep : BackupRuns::Kind::Backup);
}

int runRestore(const QStringList& arguments)
{
    return runConfirmed(arguments, QStringLiteral("restore"), BackupRuns::Kind::Restore,
                        QStringLiteral("copies the backups of the ticked backup entries back over their drafts and "
                                       "media files, replacing them; files that a backup lacks stay in its draft."));
}

int runDeleteBackups(const QStringList& arguments)
{
    return runConfirmed(arguments, QStringLiteral("delete-backups"), BackupRuns::Kind::Deletion,
                        QStringLiteral("deletes the backups of the ticked backup entries and then those entries; the "
                                       "drafts and media files stay, and so does a backup whose draft or media file "
                                       "no longer exists."));
}

int runMove(const QStringList& arguments)
{
    return runConfirmed(arguments, QStringLiteral("move"), BackupRuns::Kind::Move,
                        QStringLiteral("moves the draft folders of the ticked backup entries into their backup "
                                       "folders: a draft folder is deleted only once its copy there is complete; "
                                       "media files stay where they are."));
}

} // namespace vantor::cli
