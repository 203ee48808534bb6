// The mirror and the tree copy killed (SIGKILL) or stopped (SIGINT) at random moments, in a process of their own
// (mirror_child): the source stays as it was, every entry of the target is its old one or the source's (never a
// part of a file), a stopped run leaves no temporary file, and the next run completes with the tree a run without
// the signal leaves. Seeded; VANTOR_KILL_ROUNDS=50 runs more rounds than the default.
#include "RandomTrees.h"

#ifndef _WIN32
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#endif

using namespace vantor::test;

namespace {

#ifndef _WIN32
// The counters the child prints ("processed updated deleted failed"), or "" when it did not end normally.
std::string runChild(const fs::path& source, const fs::path& target, const char* operation)
{
    const std::string command = std::string(VANTOR_MIRROR_CHILD) + " '" + source.string() + "' '" + target.string() +
                                "' " + operation + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string(line) : std::string();
}

// Starts the child, sends `signal` after `delay`, and returns how it ended (the wait status).
int runChildAndSignal(const fs::path& source, const fs::path& target, const char* operation, int signal,
                      std::chrono::microseconds delay)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(VANTOR_MIRROR_CHILD, VANTOR_MIRROR_CHILD, source.c_str(), target.c_str(), operation, nullptr);
        ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Leftover temporary files of the fail-safe copy under `root`.
bool holdsLeftover(const FullSnapshot& tree)
{
    return std::any_of(tree.begin(), tree.end(),
                       [](const auto& item) { return item.first.find(".vantor-tmp-") != std::string::npos; });
}

// A tree with files of a few MiB among the small ones, so that a signal often arrives inside a copy.
TreePlan sourceWithLargeFiles(TreeGenerator& generator)
{
    TreePlan plan = generator.source(10, 40);
    const std::string block = generator.bytes(200 << 10);
    for (int i = 0; i < 4; ++i) {
        std::string bytes;
        for (int blocks = 5 + generator.pick(30); blocks > 0; --blocks)
            bytes += block + std::to_string(i);
        plan["large" + std::to_string(i) + ".mp4"] = {'f', bytes, generator.time(), 0644};
    }
    return plan;
}
#endif

} // namespace

TEST(KillRuns, SignalledRunsLeaveOldOrNewFilesAndTheNextRunCompletes)
{
#ifdef _WIN32
    GTEST_SKIP() << "signals to a child process: POSIX";
#else
    const int rounds = casesFromEnvironment("VANTOR_KILL_ROUNDS", 6);
    const char* const operations[] = {"mirror", "copy", "overwrite"};
    for (int round = 1; round <= rounds && !HasFailure(); ++round) {
        TreeGenerator generator(static_cast<std::uint64_t>(round) * 104729);
        const char* operation = operations[round % 3];
        const int signal = generator.chance(50) ? SIGKILL : SIGINT;
        SCOPED_TRACE("round " + std::to_string(round) + " " + operation + (signal == SIGKILL ? " SIGKILL" : " SIGINT"));
        TempDir dir(memoryTempBase());
        const TreePlan sourcePlan = sourceWithLargeFiles(generator);
        const TreePlan targetPlan = generator.target(sourcePlan);
        const fs::path src = dir / "src", reference = dir / "reference", target = dir / "target";
        writePlan(src, sourcePlan);
        writePlan(reference, targetPlan);
        writePlan(target, targetPlan);
        const FullSnapshot source = fullSnapshot(src), before = fullSnapshot(target);

        // The run without a signal: what the tree is to be, and how long a run takes.
        const auto start = std::chrono::steady_clock::now();
        const std::string referenceCounts = runChild(src, reference, operation);
        const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_NE(referenceCounts, "");
        const auto delay = std::chrono::microseconds(generator.pick(static_cast<int>(duration.count()) + 1));
        const int status = runChildAndSignal(src, target, operation, signal, delay);

        EXPECT_EQ(fullSnapshot(src), source);
        const FullSnapshot killed = fullSnapshot(target);
        if (signal == SIGINT && WIFEXITED(status)) {
            EXPECT_FALSE(holdsLeftover(killed)) << "a stopped run left a temporary file";
        }
        for (const auto& [rel, held] : killed) {
            if (held.kind == 'd' || rel.find(".vantor-tmp-") != std::string::npos)
                continue;
            const auto old = before.find(rel), copied = source.find(rel);
            EXPECT_TRUE((old != before.end() && old->second == held) || (copied != source.end() && copied->second == held))
                << rel << ": " << describe(held);
        }

        // The next run completes as the run without a signal did.
        const std::string counts = runChild(src, target, operation);
        ASSERT_NE(counts, "");
        EXPECT_EQ(counts.substr(counts.rfind(' ')), referenceCounts.substr(referenceCounts.rfind(' '))) << "failures";
        FullSnapshot result = fullSnapshot(target), expected = fullSnapshot(reference);
        for (auto& [rel, held] : result) // folders the source lacks (a kept "media") have the time of the run
            if (held.kind == 'd' && !source.count(rel) && expected.count(rel))
                held.time = expected[rel].time;
        EXPECT_EQ(differences(result, expected), "");
        EXPECT_FALSE(holdsLeftover(result));
    }
#endif
}
