// The mirror under sustained change: rounds of random changes to a tree of 5,000 files (added, deleted, grown,
// shrunk, touched, renamed, a file replaced by a folder and back), each followed by the mirror in this process and
// `rsync -a --delete` on a copy: the two trees agree in every entry, time and mode after every round, and the
// memory the mirror takes does not grow (its peak heap in a run and what it keeps afterwards, counted by this
// program's operator new). VANTOR_LOAD_ROUNDS=200 runs more rounds than the default 25.
#include "RandomTrees.h"
#include "platform/ProcessMemory.h"
#include "transfer/SyncEngine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Every allocation of this program carries its size in front, so live and peak bytes can be counted.
std::atomic<std::int64_t> g_liveBytes{0};
std::atomic<std::int64_t> g_peakBytes{0};
constexpr std::size_t kHeader = 16; // keeps the alignment of malloc

} // namespace

void* operator new(std::size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (!block)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::int64_t live = g_liveBytes += static_cast<std::int64_t>(size);
    for (std::int64_t peak = g_peakBytes; live > peak && !g_peakBytes.compare_exchange_weak(peak, live);) {
    }
    return static_cast<char*>(block) + kHeader;
}

#if defined(__GNUC__) && !defined(__clang__)
// The block came from malloc in operator new above, 16 bytes before the pointer it gave out.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
void operator delete(void* pointer) noexcept
{
    if (!pointer)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    g_liveBytes -= static_cast<std::int64_t>(*static_cast<std::size_t*>(block));
    std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    operator delete(pointer);
}

using namespace vantor::test;
using namespace vantor::transfer;


TEST(SustainedLoad, MirrorMatchesRsyncRoundAfterRoundInFlatMemory)
{
#ifdef _WIN32
    GTEST_SKIP() << "rsync is a POSIX tool";
#else
    if (!rsyncRuns())
        GTEST_SKIP() << "rsync is not installed";
    const int rounds = loadRounds();
    constexpr int kSettled = kLoadSettledRounds;
    TempDir dir(memoryTempBase());
    const fs::path src = dir / "src", ours = dir / "ours", theirs = dir / "theirs";
    ChangingTree tree(src, 20240601);
    tree.create(5000);

    SyncEngine engine;
    engine.SrcRoot = src;
    engine.DstRoot = ours;
    std::int64_t settledPeak = 0, settledKept = 0, highestPeak = 0, highestKept = 0;
    std::error_code memoryError;
    std::uint64_t firstResident = 0, lastResident = 0;
    for (int round = 0; round <= rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(tree.changeThenRsync(round, theirs));

        engine.reset();
        const std::int64_t before = g_liveBytes;
        g_peakBytes = before;
        EXPECT_EQ(engine.FolderSync(), Outcome::Complete);
        const std::int64_t peak = g_peakBytes - before;
        const std::int64_t kept = g_liveBytes - before; // what the run left allocated (the engine's own)
        EXPECT_EQ(engine.ProcessedFiles, static_cast<std::int64_t>(tree.fileCount()));

        EXPECT_EQ(tree.differencesFrom(ours, theirs), "");

        vantor::platform::trimWorkingSet();
        lastResident = vantor::platform::residentBytes(memoryError);
        if (round <= kSettled) {
            settledPeak = std::max(settledPeak, peak);
            settledKept = std::max(settledKept, kept);
            firstResident = round == kSettled ? lastResident : firstResident;
        } else {
            highestPeak = std::max(highestPeak, peak);
            highestKept += kept; // summed: what the later runs kept in all
            // The listings' arrays grow by doubling their capacity: with the tree's size drifting round by round, one
            // such step can fall after round 20 (seen: 1,459,462 then 1,709,318 bytes, +17 %). A quarter allows one
            // step; a run that holds on to more each round passes it within a few rounds.
            EXPECT_LE(peak, settledPeak + settledPeak / 4) << "the mirror's peak heap grew";
            EXPECT_LE(highestKept, settledPeak / 10) << "the engine keeps more after each run";
        }
    }
    std::printf("%d rounds of 100 changes on %zu files: mirror peak heap %lld bytes in rounds 0-%d, %lld after; "
                "kept by a run at most %lld bytes in rounds 0-%d, %lld in all after; resident %llu KiB at round %d, %llu KiB at the end\n",
                rounds, tree.fileCount(), static_cast<long long>(settledPeak), kSettled,
                static_cast<long long>(highestPeak), static_cast<long long>(settledKept), kSettled,
                static_cast<long long>(highestKept), static_cast<unsigned long long>(firstResident >> 10), kSettled,
                static_cast<unsigned long long>(lastResident >> 10));
#endif
}
