/*
 * Runs one SyncEngine operation per command on folders named on the command line and prints the
 * result as a JSON object. Each command parses its arguments, then passes a lambda to run(), which
 * owns the engine, attaches the gap meter if asked, calls the lambda and hands engine and outcome
 * to report(). The counters and failures are read from the engine after the operation has
 * returned, so the lambda only has to set up the engine, start it and give back an outcome.
 */
#include "cli/TransferCommands.h"

#include "cli/JsonText.h"

#include "shell/NativePath.h"
#include "transfer/SyncEngine.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace vantor::cli {

namespace {

using transfer::Path;
using transfer::SyncEngine;

const char kUsage[] = "usage: vantor-cli mirror SRC DST [--hook-gaps]\n"
                      "       vantor-cli copytree SRC DST [--overwrite] [--hook-gaps]\n"
                      "       vantor-cli count DIR [--hook-gaps]\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

using cli::jsonString;

// The using-declaration above keeps the QString overload visible here; this declaration alone
// would hide it. The bytes are read as UTF-8.
QString jsonString(const std::string& text)
{
    return jsonString(QString::fromStdString(text));
}

// The parsed command line: positional paths and the flags that were allowed.
struct Options
{
    QStringList paths;
    bool overwrite = false;
    bool hookGaps = false;
};

// Paths and flags may come in any order, and a repeated flag changes nothing. Exactly pathCount
// paths must remain, which is what lets the callers use at(0) and at(1) unchecked.
std::optional<Options> parse(const QStringList& arguments, qsizetype pathCount, bool allowOverwrite)
{
    Options options;
    for (const QString& argument : arguments) {
        // A flag that is not allowed falls through to the "--" test: "mirror A B --overwrite" is
        // bad usage because allowOverwrite is false there. A path that itself begins with "--" is
        // refused too, as is an empty one.
        if (argument == QLatin1String("--hook-gaps"))
            options.hookGaps = true;
        else if (allowOverwrite && argument == QLatin1String("--overwrite"))
            options.overwrite = true;
        else if (argument.startsWith(QLatin1String("--")) || argument.isEmpty())
            return std::nullopt;
        else
            options.paths << argument;
    }
    if (options.paths.size() != pathCount)
        return std::nullopt;
    return options;
}

// Records the longest interval between two calls of the engine's hook.
class GapMeter
{
public:
    void attach(SyncEngine& engine)
    {
        // The hook keeps a pointer to this meter, so the meter must stay alive and in place while
        // the engine can call it.
        engine.setHook([this] {
            const auto now = std::chrono::steady_clock::now();
            // The first call only sets the starting point. Calls at 0, 5 and 12 ms give gaps of 5
            // and 7, so 7 is kept; time before the first and after the last call is not measured.
            if (m_last)
                m_longest = std::max(m_longest.value_or(std::chrono::steady_clock::duration{}), now - *m_last);
            m_last = now;
        });
    }
    // The longest interval; empty when the hook ran fewer than two times.
    std::optional<double> longestMs() const
    {
        if (!m_longest)
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(*m_longest).count();
    }

private:
    std::optional<std::chrono::steady_clock::time_point> m_last;
    std::optional<std::chrono::steady_clock::duration> m_longest;
};

// Prints the run's counters and failures as one JSON object and returns the exit code.
const char* outcomeText(transfer::Outcome outcome)
{
    // There is no default case, so a compiler can warn when an enumerator is added without a text
    // here.
    switch (outcome) {
    case transfer::Outcome::Complete:
        return "complete";
    case transfer::Outcome::WithFailures:
        return "failures";
    case transfer::Outcome::Stopped:
        return "stopped";
    case transfer::Outcome::NothingThere:
        return "nothing";
    }
    return "";
}

int report(const SyncEngine& engine, transfer::Outcome outcome, const GapMeter* gaps)
{
    // arg() fills the lowest-numbered marker left, not the leftmost, so the outcome goes last to
    // reach %6 although it is printed first.
    QString out = QStringLiteral("{\"outcome\": \"%6\", \"total\": %1, \"processed\": %2, \"updated\": %3, \"deleted\": %4, "
                                 "\"failed\": %5")
                      .arg(engine.TotalFiles.load())
                      .arg(engine.ProcessedFiles.load())
                      .arg(engine.UpdatedFiles.load())
                      .arg(engine.DeletedItems.load())
                      .arg(engine.FailedItems.load())
                      .arg(QLatin1String(outcomeText(outcome)));
    // A null meter leaves the key out altogether; a meter without a measured gap writes null.
    if (gaps) {
        const std::optional<double> longest = gaps->longestMs();
        out += QStringLiteral(", \"longest_hook_gap_ms\": %1")
                   .arg(longest ? QString::number(*longest, 'f', 3) : QStringLiteral("null"));
    }
    out += QStringLiteral(", \"failures\": [");
    const std::vector<transfer::Failure> failures = engine.failures();
    for (std::size_t i = 0; i < failures.size(); ++i) {
        const transfer::Failure& f = failures[i];
        // The three texts go in through one arg() call, which replaces all markers at once. With
        // chained calls a path containing "%3" would be taken for a marker.
        out += (i ? QStringLiteral(",\n  ") : QStringLiteral("\n  "))
               + QStringLiteral("{\"action\": %1, \"path\": %2, \"reason\": %3}")
                     .arg(jsonString(f.action), jsonString(fromNativePath(f.path)), jsonString(f.reason));
    }
    out += failures.empty() ? QStringLiteral("]}\n") : QStringLiteral("\n]}\n");
    const QByteArray bytes = out.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
    // The exit code comes from the failure counter and the failure list, not from the outcome
    // text.
    return engine.FailedItems.load() > 0 || !failures.empty() ? 1 : 0;
}

// The operation runs to its end inside this call, so the lambdas may capture the caller's options
// by reference.
template<typename Operation>
int run(const Options& options, Operation operation)
{
    SyncEngine engine;
    GapMeter gaps;
    if (options.hookGaps)
        gaps.attach(engine);
    const transfer::Outcome outcome = operation(engine);
    return report(engine, outcome, options.hookGaps ? &gaps : nullptr);
}

} // namespace

int runMirror(const QStringList& arguments)
{
    const std::optional<Options> options = parse(arguments, 2, false);
    if (!options)
        return usage();
    return run(*options, [&](SyncEngine& engine) {
        // FolderSync takes no arguments, so both roots must be set before it is called.
        engine.SrcRoot = toNativePath(options->paths.at(0));
        engine.DstRoot = toNativePath(options->paths.at(1));
        return engine.FolderSync();
    });
}

int runCopyTree(const QStringList& arguments)
{
    const std::optional<Options> options = parse(arguments, 2, true);
    if (!options)
        return usage();
    return run(*options, [&](SyncEngine& engine) {
        return engine.CopyTree(toNativePath(options->paths.at(0)), toNativePath(options->paths.at(1)), options->overwrite);
    });
}

int runCount(const QStringList& arguments)
{
    const std::optional<Options> options = parse(arguments, 1, false);
    if (!options)
        return usage();
    return run(*options, [&](SyncEngine& engine) {
        engine.CountFiles(toNativePath(options->paths.at(0)));
        // The outcome is derived from the engine's state after counting. Failures are tested
        // first, so a count that both failed and was stopped is reported as "failures".
        return engine.FailedItems > 0 ? transfer::Outcome::WithFailures
               : engine.StopRequested ? transfer::Outcome::Stopped
                                      : transfer::Outcome::Complete;
    });
}

} // namespace vantor::cli
