/*
 * Turns the arguments of two commands into a RunCommand and hands it to runCommand, which does the
 * run and supplies the exit code. Arguments are parsed first, then a missing --yes is refused
 * where the run would delete, and only after that is the command put together. Both commands read
 * their rows through one function, so they act on the same selection of entries; they differ in
 * the work, the output settings and the closing lines.
 */
#include "cli/SyncCommands.h"

#include "cli/RunCommands.h"

#include "transfer/SyncRuns.h"

#include <cstdio>
#include <optional>

namespace vantor::cli {

namespace {

const char kUsage[] = "usage: vantor-cli sync [--reverse --yes] [--data-dir DIR]\n"
                      "       vantor-cli delete-sync-targets --yes [--data-dir DIR]\n";

const QString kReverse = QStringLiteral("--reverse");

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

bool readRows(Connection& store, QList<RunRow>& rows, QString* error)
{
    return SyncRuns::readTickedRows(store, false, rows, error);
}

} // namespace

int runSync(const QStringList& arguments)
{
    const std::optional<RunOptions> options = parseRunOptions(arguments, {kReverse});
    if (!options)
        return usage();
    // Plain sync needs no --yes but accepts it, so "sync --yes" runs just like "sync"; only
    // --reverse makes it compulsory.
    const bool reverse = options->has(kReverse);
    if (reverse && !options->yes)
        return refuseWithoutYes(QStringLiteral("sync --reverse"),
                                QStringLiteral("mirrors the copies of the ticked sync entries back onto their drafts "
                                               "and media files: what a copy lacks is deleted from its draft, so an "
                                               "empty copy empties the draft."),
                                SyncRuns::reverseQuestion());
    RunCommand command;
    command.entries = QStringLiteral("sync entries");
    command.readRows = readRows;
    // The direction is captured by value, so the stored function does not depend on this
    // function's locals.
    command.work = [reverse](RunContext& context, const QList<RunRow>& rows) {
        return SyncRuns::syncWork(context, rows, reverse);
    };
    command.statusLines = true;
    command.closingLines = [reverse](const RunResult& result) { return SyncRuns::closingLines(reverse, result); };
    return runCommand(options->dataDir, command);
}

int runDeleteSyncTargets(const QStringList& arguments)
{
    // No own flags are passed, so "--reverse" here is bad usage and ends with 2.
    const std::optional<RunOptions> options = parseRunOptions(arguments);
    if (!options)
        return usage();
    if (!options->yes)
        return refuseWithoutYes(QStringLiteral("delete-sync-targets"),
                                QStringLiteral("deletes the copies of the ticked sync entries and then those entries; "
                                               "the drafts and media files stay."),
                                SyncRuns::deletionQuestion());
    RunCommand command;
    command.entries = QStringLiteral("sync entries");
    command.readRows = readRows;
    command.work = [](RunContext& context, const QList<RunRow>& rows) {
        return SyncRuns::deleteTargetsWork(context, rows);
    };
    command.removeRows = true; // also after a stop: the copies of these rows are gone
    // Written after the rows have been removed, so these lines follow the one that counts the
    // removed entries.
    command.closingLines = [](const RunResult& result) { return SyncRuns::deletionClosingLines(result); };
    return runCommand(options->dataDir, command);
}

} // namespace vantor::cli
