// The engine as the program drives it: a worker thread runs one whole run (the count over several drafts, a mirror
// row by row, a tree copy) while the window's thread polls the run state, swaps the hook and asks for a stop.
// The worker waits at every step until the poller has looked, so that every gap between two operations is seen.
// Built with VANTOR_TSAN, scripts/test runs it under the thread sanitizer.

#include "TreeFixture.h"
#include "transfer/SyncEngine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vantor::transfer;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// Waits (yielding) until `ready()`; false after `limit`, so that a lost handshake fails the test instead of hanging.
template <class Ready>
bool waitFor(Ready ready, std::chrono::milliseconds limit = 30s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Where the window's thread asks for a stop.
enum class StopAt : std::uint8_t { Never, BeforeTheRun, DuringTheCount, AmongSmallCopies, InsideALargeFile };
constexpr const char* kStopAtNames[] = {"Never", "BeforeTheRun", "DuringTheCount", "AmongSmallCopies",
                                        "InsideALargeFile"};

void PrintTo(StopAt stop, std::ostream* out)
{
    *out << kStopAtNames[static_cast<int>(stop)];
}

const char* text(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Complete: return "Complete";
    case Outcome::WithFailures: return "WithFailures";
    case Outcome::Stopped: return "Stopped";
    case Outcome::NothingThere: return "NothingThere";
    }
    return "?";
}

// The worker's steps, as it announces them (Counting + i: the count of draft i; Row + i: mirror row i).
namespace step {
constexpr int Ready = 1, Begun = 2, Counting = 10, Counted = 19, Phase = 20, Row = 30, TreeCopy = 40, Ending = 50,
              Ended = 60;
}

void makeDraft(const fs::path& root, int files, int folders)
{
    for (int i = 0; i < files; ++i)
        writeFile(root / ("part" + std::to_string(i % folders)) / ("clip" + std::to_string(i) + ".bin"),
                  std::string(std::size_t(700 + i * 53), char('a' + i % 26)), kBaseTimeNs + i * 1000);
}

// Every file and folder in `target` is the source's own (files exact to bytes and time); returns the file count.
std::int64_t checkPartialCopy(const fs::path& source, const fs::path& target)
{
    if (!fs::exists(target))
        return 0;
    std::int64_t files = 0;
    for (const auto& [rel, entry] : snapshot(target)) {
        const fs::path original = source / fs::path(rel);
        if (entry.kind == 'd') {
            EXPECT_TRUE(fs::is_directory(original)) << rel << " in " << target;
            continue;
        }
        ++files;
        if (!fs::is_regular_file(original)) {
            ADD_FAILURE() << rel << " in " << target << " is not a file of the source";
            continue;
        }
        const Entry want{'f', std::int64_t(fs::file_size(original)), writeTime(original), readFile(original)};
        EXPECT_EQ(entry, want) << rel << " in " << target;
    }
    return files;
}

class EngineThreads : public ::testing::TestWithParam<StopAt>
{
protected:
    struct Row
    {
        fs::path source, target;
        Outcome expected = Outcome::Complete; // when no stop came before it
    };

    TempDir dir;
    SyncEngine engine;
    StopAt stopAt = GetParam();
    std::vector<fs::path> drafts{dir / "drafts/one", dir / "drafts/two", dir / "drafts/three"};
    std::vector<std::int64_t> fullCounts{40, 300, 30};
    std::vector<Row> rows;
    fs::path copySource = drafts[0], copyTarget = dir / "copies/one";

    // The worker's results, read after it has been joined.
    std::vector<std::int64_t> counts;
    std::vector<Outcome> rowOutcomes;
    Outcome copyOutcome = Outcome::Complete;
    std::uint64_t startTickAtBegin = 0, phaseTickAtBegin = 0;
    std::thread::id workerId;

    // Shared by the worker (and the hooks it calls) and the poller.
    std::atomic<int> stage{0};
    std::atomic<int> callsInStage{0};
    mutable std::atomic<int> largeCopyCalls{0};
    std::atomic<std::int64_t> updatedAtRowStart{0};
    std::atomic<long> samples{0};
    std::atomic<bool> go{false}, paused{false}, done{false};
    std::atomic<int> generationsCalled{0}, foreignHookCalls{0};

    std::mutex notesMutex;
    std::vector<std::string> notes; // what went wrong on the other threads

    void note(std::string text)
    {
        std::lock_guard lock(notesMutex);
        if (notes.size() < 20)
            notes.push_back(std::move(text));
    }

    // --- the worker ------------------------------------------------------------------------------------------
    void enter(int next)
    {
        callsInStage = 0;
        stage = next;
        const long seen = samples;
        if (!waitFor([&] { return samples >= seen + 2; }))
            note("worker: the poller took no sample at step " + std::to_string(next));
    }

    void work()
    {
        workerId = std::this_thread::get_id();
        enter(step::Ready);
        if (!waitFor([&] { return go.load(); }))
            note("worker: never told to go");
        engine.beginRun();
        startTickAtBegin = engine.StartTick;
        std::this_thread::sleep_for(3ms); // a StartTick stamped again by an operation would differ
        enter(step::Begun);
        for (std::size_t i = 0; i < drafts.size(); ++i) {
            enter(step::Counting + int(i));
            counts.push_back(engine.CountFiles(drafts[i]));
        }
        enter(step::Counted);
        engine.beginPhase();
        phaseTickAtBegin = engine.PhaseTick;
        std::this_thread::sleep_for(3ms);
        enter(step::Phase);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            enter(step::Row + int(i));
            updatedAtRowStart = engine.UpdatedFiles.load();
            engine.SrcRoot = rows[i].source;
            engine.DstRoot = rows[i].target;
            rowOutcomes.push_back(engine.FolderSync());
        }
        enter(step::TreeCopy);
        copyOutcome = engine.CopyTree(copySource, copyTarget, true);
        enter(step::Ending);
        engine.endRun();
        enter(step::Ended);
    }

    // --- the hooks (called by the engine on the worker) ------------------------------------------------------
    // A temporary file directly in the second row's target: only big.bin lies there, all else is in subfolders.
    bool largeCopyUnderWay() const
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(rows[1].target, error))
            if (entry.path().filename().string().find(".vantor-tmp-") != std::string::npos)
                return true;
        return false;
    }

    bool stopPointReached(int calls) const
    {
        switch (stopAt) {
        case StopAt::DuringTheCount:
            return stage == step::Counting + 1 && calls == 50;
        case StopAt::AmongSmallCopies:
            return stage == step::Row + 1 && engine.UpdatedFiles - updatedAtRowStart >= 60;
        case StopAt::InsideALargeFile: // the second call inside: one step of the copy is done
            return stage == step::Row + 1 && largeCopyUnderWay() && ++largeCopyCalls == 2;
        default:
            return false;
        }
    }

    // A hook whose state lives on the heap: if the engine destroyed a hook while calling it, the call would read
    // freed memory (the sanitizer builds report it).
    SyncEngine::Hook makeHook(int generation)
    {
        auto called = std::make_shared<std::atomic<bool>>(false);
        std::string tag = "window hook, generation " + std::to_string(generation);
        return [this, called, tag] {
            if (std::this_thread::get_id() != workerId)
                ++foreignHookCalls;
            if (!called->exchange(true))
                ++generationsCalled;
            if (!paused && stopPointReached(++callsInStage)) {
                paused = true; // the poller swaps the hook and asks for the stop while this call waits
                if (!waitFor([&] { return engine.StopRequested.load(); }))
                    note("hook: the stop never came");
            }
            if (tag.rfind("window hook, generation ", 0) != 0)
                note("hook: its state changed during the call");
        };
    }

    // --- the poller (the window's thread) --------------------------------------------------------------------
    void poll()
    {
        std::set<Path> roots{Path(), drafts[2], dir / "before"};
        for (const auto& row : rows) {
            roots.insert(row.source);
            roots.insert(row.target);
        }
        int hookStage = -1, generation = 0;
        bool stopSent = false, sampledInRun = false;
        std::uint64_t runStart = 0, runPhase = 0;
        std::array<std::int64_t, 5> last{};
        std::size_t lastFailures = 0;
        while (!done) {
            const int before = stage;
            if (before != hookStage || samples % 64 == 0) {
                engine.setHook(makeHook(++generation));
                hookStage = before;
            }
            if (before == step::Ready && !go) {
                if (stopAt == StopAt::BeforeTheRun)
                    engine.StopRequested = true;
                go = true;
            }
            if (paused && !stopSent) {
                engine.setHook(makeHook(++generation));
                engine.StopRequested = true;
                stopSent = true;
            }
            const bool running = engine.Running;
            const std::uint64_t startTick = engine.StartTick, phaseTick = engine.PhaseTick;
            const std::array<std::int64_t, 5> counters{engine.TotalFiles, engine.ProcessedFiles, engine.UpdatedFiles,
                                                       engine.DeletedItems, engine.FailedItems};
            const std::string status = engine.StatusText();
            const std::size_t failures = engine.failures().size();
            const Path source = engine.SrcRoot, target = engine.DstRoot;
            const int after = stage;

            const std::string at = " (step " + std::to_string(before) + ", status \"" + status + "\")";
            if (!roots.contains(source) || !roots.contains(target))
                note("poller: roots never set: " + source.string() + " -> " + target.string() + at);
            if (before >= step::Begun && after < step::Ending) { // inside the run, as far as the poller knows
                if (!running)
                    note("poller: Running was false inside the run" + at);
                if (runStart == 0)
                    runStart = startTick;
                else if (startTick != runStart)
                    note("poller: StartTick went from " + std::to_string(runStart) + " to " + std::to_string(startTick) + at);
                if (after < step::Counted && phaseTick != 0)
                    note("poller: PhaseTick was set during the count" + at);
                if (before >= step::Phase) {
                    if (runPhase == 0)
                        runPhase = phaseTick;
                    if (phaseTick == 0 || phaseTick != runPhase)
                        note("poller: PhaseTick was " + std::to_string(phaseTick) + ", first seen " +
                             std::to_string(runPhase) + at);
                }
                for (std::size_t k = 0; sampledInRun && k < counters.size(); ++k)
                    if (counters[k] < last[k])
                        note("poller: counter " + std::to_string(k) + " went from " + std::to_string(last[k]) + " to " +
                             std::to_string(counters[k]) + at);
                if (sampledInRun && failures < lastFailures)
                    note("poller: the failure list shrank" + at);
                last = counters;
                lastFailures = failures;
                sampledInRun = true;
            }
            ++samples;
            std::this_thread::yield();
        }
    }

    std::string failureText() const
    {
        std::string text;
        for (const auto& failure : engine.failures())
            text += failure.action + " " + failure.path.string() + ": " + failure.reason + "\n";
        return text;
    }

    void runBothThreads()
    {
        std::thread worker([this] { work(); });
        std::thread poller([this] { poll(); });
        worker.join();
        done = true;
        poller.join();
    }
};

// The window sees one run from beginRun to endRun: Running throughout, StartTick and PhaseTick stamped once,
// counters that only grow, a failure of one row kept while the others go on, roots only as they were set, hooks
// swapped at any time and always called on the worker. A stop (from the poller, at the parameter's point) ends the
// operation under way and every later one with Stopped; whatever was copied is exact, and no temporary file stays.
TEST_P(EngineThreads, WholeRunPolledFromTheWindowThread)
{
    if (stopAt == StopAt::InsideALargeFile && runningUnderWine())
        GTEST_SKIP() << "Wine's CopyFileExW calls no progress routine, so no hook runs inside a file";
    makeDraft(drafts[0], int(fullCounts[0]), 4);
    makeDraft(drafts[1], int(fullCounts[1]), 6);
    makeDraft(drafts[2], int(fullCounts[2]), 3);
    if (stopAt == StopAt::InsideALargeFile) {
        writeFile(drafts[1] / "big.bin", std::string(24u << 20, 'L')); // copied on the worker, in steps
        ++fullCounts[1];
    }
    rows = {{drafts[0], dir / "out/one"}, {drafts[1], dir / "out/two"}, {drafts[2], dir / "out/three"}};
    if (stopAt == StopAt::Never) // a refused row in the middle: one failure, and the run goes on
        rows.insert(rows.begin() + 2, {dir / "drafts/missing", dir / "out/missing", Outcome::WithFailures});

    // The engine served a run before (counters, ticks and a status left over), which ended with a stop.
    engine.SrcRoot = drafts[2];
    engine.DstRoot = dir / "before";
    ASSERT_STREQ(text(engine.FolderSync()), "Complete") << failureText();
    engine.StopRequested = true;
    ASSERT_NE(engine.PhaseTick, 0u);

    engine.StopRequested = false; // the owner, when the new run is asked for
    runBothThreads();

    for (const auto& line : notes)
        ADD_FAILURE() << line;
    EXPECT_FALSE(engine.Running);
    EXPECT_EQ(foreignHookCalls, 0) << "the hook was called on a thread other than the worker";
    EXPECT_EQ(engine.StartTick, startTickAtBegin);
    EXPECT_EQ(engine.PhaseTick, phaseTickAtBegin);
    EXPECT_NE(phaseTickAtBegin, 0u);
    EXPECT_GE(phaseTickAtBegin, startTickAtBegin + 3);
    EXPECT_EQ(engine.StopRequested, stopAt != StopAt::Never); // the engine never clears it
    EXPECT_EQ(paused, stopAt > StopAt::BeforeTheRun) << "the stop point was never reached";

    // The operations before the stop point complete; the one it falls in and every later one are stopped.
    const std::size_t stoppedCount = stopAt == StopAt::BeforeTheRun ? 0 : stopAt == StopAt::DuringTheCount ? 1 : 99;
    const std::size_t stoppedRow = stopAt == StopAt::Never ? 99 : stopAt >= StopAt::AmongSmallCopies ? 1 : 0;
    ASSERT_EQ(counts.size(), drafts.size());
    ASSERT_EQ(rowOutcomes.size(), rows.size());
    std::int64_t counted = 0;
    int operationsWithEntries = 0; // each began under a hook set just before it
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counted += counts[i];
        if (i < stoppedCount) {
            EXPECT_EQ(counts[i], fullCounts[i]) << "draft " << i;
            ++operationsWithEntries;
        } else {
            EXPECT_LT(counts[i], fullCounts[i]) << "draft " << i << ": the count ends early";
        }
    }
    EXPECT_EQ(engine.TotalFiles, counted);

    std::int64_t copied = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < stoppedRow) {
            EXPECT_STREQ(text(rowOutcomes[i]), text(rows[i].expected)) << "row " << i << "\n" << failureText();
            if (rows[i].expected == Outcome::Complete) {
                EXPECT_EQ(snapshot(rows[i].target), snapshot(rows[i].source)) << "row " << i;
                ++operationsWithEntries;
            }
        } else {
            EXPECT_STREQ(text(rowOutcomes[i]), "Stopped") << "row " << i;
            if (i > stoppedRow) {
                EXPECT_TRUE(!fs::exists(rows[i].target) || fs::is_empty(rows[i].target)) << "row " << i;
            }
        }
        copied += checkPartialCopy(rows[i].source, rows[i].target);
        if (fs::exists(rows[i].target)) {
            EXPECT_FALSE(hasTempFile(rows[i].target)) << "row " << i;
        }
    }
    if (stopAt == StopAt::InsideALargeFile) {
        EXPECT_FALSE(fs::exists(rows[1].target / "big.bin"));
    }
    if (stopAt == StopAt::Never) {
        EXPECT_STREQ(text(copyOutcome), "Complete");
        EXPECT_EQ(snapshot(copyTarget), snapshot(copySource));
        ++operationsWithEntries;
        EXPECT_EQ(engine.FailedItems, 1) << failureText();
        EXPECT_EQ(engine.failures().size(), 1u);
    } else {
        EXPECT_STREQ(text(copyOutcome), "Stopped");
        EXPECT_TRUE(!fs::exists(copyTarget) || fs::is_empty(copyTarget));
        EXPECT_EQ(engine.FailedItems, 0) << failureText();
    }
    copied += checkPartialCopy(copySource, copyTarget);
    // Counters of the whole run: every file there was copied once, counted once; nothing else.
    EXPECT_EQ(engine.UpdatedFiles, copied);
    EXPECT_EQ(engine.ProcessedFiles, copied);
    EXPECT_EQ(engine.DeletedItems, 0);
    EXPECT_GE(generationsCalled, operationsWithEntries);
}

std::string stopPointName(const ::testing::TestParamInfo<StopAt>& stop)
{
    return kStopAtNames[static_cast<int>(stop.param)];
}

INSTANTIATE_TEST_SUITE_P(StopPoints, EngineThreads,
                         ::testing::Values(StopAt::Never, StopAt::BeforeTheRun, StopAt::DuringTheCount,
                                           StopAt::AmongSmallCopies, StopAt::InsideALargeFile),
                         stopPointName);

} // namespace
