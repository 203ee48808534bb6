// The mirror against `rsync -a --delete` and the tree copy against `cp -a` and `cp -a -n`, on seeded random tree
// pairs (RandomTrees.h): kinds, bytes, sizes, times to the nanosecond (folders too), link texts and modes. Where
// Vantor's rules differ from the tool's, the difference is computed from the trees before the run, so each rule is
// checked, not passed over:
//   - media: a folder "media" directly under the target stays, and so does a stale file or link whose path below
//     the target holds "media/" (a stale folder goes with everything in it: the folder rule comes first);
//   - a folder the target lacks is made only as the parent of a copied file or link;
//   - the copy decision is kind, size and time only: a file (or link) that agrees in them keeps its bytes (text)
//     and mode, as rsync's quick check keeps the bytes;
//   - the tree copy replaces a link in the target, never writes through it (cp follows it).
// VANTOR_DIFF_CASES=5000 runs more cases than the default.
#include "RandomTrees.h"
#include "transfer/SyncEngine.h"

#include <chrono>
#include <set>

using namespace vantor::transfer;
using namespace vantor::test;

#ifndef _WIN32
namespace {

constexpr int kDefaultCases = 80; // seeds: one mirror case and two tree copy cases each

char kindAt(const FullSnapshot& tree, const std::string& rel)
{
    const auto it = tree.find(rel);
    return it == tree.end() ? 0 : it->second.kind;
}

// Whether a file or link lies somewhere below `folder`.
bool holdsFileBelow(const FullSnapshot& tree, const std::string& folder)
{
    for (auto it = tree.lower_bound(folder + "/"); it != tree.end() && isBelow(it->first, folder); ++it)
        if (it->second.kind != 'd')
            return true;
    return false;
}

void eraseBelow(FullSnapshot& tree, const std::string& folder)
{
    for (auto it = tree.lower_bound(folder + "/"); it != tree.end() && isBelow(it->first, folder);)
        it = tree.erase(it);
}

struct Expected
{
    FullSnapshot tree;
    int failures = 0;
    std::set<std::string> anyTime; // folders whose time is the run's own (a kept "media" folder the source lacks)
};

// What the mirror leaves, from what rsync left (`reference`), the source and the target before the run.
Expected expectedMirror(const FullSnapshot& reference, const FullSnapshot& source, const FullSnapshot& before)
{
    // The stale pass: an entry stays when every folder above it was entered (a source folder, or "media" directly
    // under the target) and it is a folder the source has (or that "media"), a file or link whose path holds
    // "media/", or a file or link where the source has one too.
    const auto survives = [&](const std::string& rel, const Held& held) {
        for (auto above = parentOf(rel); !above.empty(); above = parentOf(above))
            if (kindAt(source, above) != 'd' && above != "media")
                return false;
        if (held.kind == 'd')
            return kindAt(source, rel) == 'd' || rel == "media";
        const char there = kindAt(source, rel);
        return rel.find("media/") != std::string::npos || there == 'f' || there == 'l';
    };
    FullSnapshot after;
    for (const auto& [rel, held] : before)
        if (rel != "." && survives(rel, held))
            after[rel] = held;

    Expected expected{reference, 0, {}};
    FullSnapshot& tree = expected.tree;
    // rsync leaves the target root with the time of its own last change in it; the mirror gives it the source's.
    tree["."] = source.at(".");
    // The copy pass: a kept file where the source has a folder is one failure, and nothing below is copied; a
    // kept "media" folder where the source has a file is one; an entry agreeing in kind, size and time stays.
    std::set<std::string> blocked;
    for (const auto& [rel, held] : source) {
        if (rel == "." || std::any_of(blocked.begin(), blocked.end(), [&](const auto& b) { return isBelow(rel, b); }))
            continue;
        const auto kept = after.find(rel);
        if (kept == after.end())
            continue;
        const Held& old = kept->second;
        if (held.kind == 'd' && old.kind == 'f') {
            ++expected.failures;
            blocked.insert(rel);
            eraseBelow(tree, rel);
            tree[rel] = old;
        } else if (held.kind != 'd' && old.kind == 'd') {
            ++expected.failures;
        } else if (held.kind != 'd' && old.kind == held.kind && old.size == held.size && old.time == held.time) {
            tree[rel] = old;
        }
    }
    // Entries only the media rule kept.
    for (const auto& [rel, old] : after) {
        const char there = kindAt(source, rel);
        if (old.kind == 'd') {
            if (there != 'd') {
                tree[rel] = old;
                expected.anyTime.insert(rel);
            }
        } else if (there == 0 || (there == 'd' && old.kind == 'f')) {
            tree[rel] = old;
        }
    }
    // Folders the target lacked are made only as parents of copies.
    for (auto it = tree.begin(); it != tree.end();) {
        const bool made = it->first != "." && it->second.kind == 'd' && kindAt(after, it->first) != 'd';
        it = made && !holdsFileBelow(tree, it->first) ? tree.erase(it) : std::next(it);
    }
    return expected;
}

// The failures a tree copy has from kinds in the way: a file where the source has a folder (nothing below it is
// copied), and with `overwrite` a folder where the source has a file. `before` is the target as cp meets it.
int expectedCopyFailures(const FullSnapshot& source, const FullSnapshot& before, bool overwrite)
{
    int failures = 0;
    std::set<std::string> blocked;
    for (const auto& [rel, held] : source) {
        if (rel == "." || std::any_of(blocked.begin(), blocked.end(), [&](const auto& b) { return isBelow(rel, b); }))
            continue;
        const char there = kindAt(before, rel);
        if (held.kind == 'd' && there == 'f') {
            ++failures;
            blocked.insert(rel);
        } else if (held.kind != 'd' && there == 'd' && overwrite) {
            ++failures;
        }
    }
    return failures;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::string failureText(const SyncEngine& engine)
{
    std::string text;
    for (const auto& failure : engine.failures())
        text += "  " + failure.action + " " + failure.path.string() + ": " + failure.reason + "\n";
    return text;
}

} // namespace

// One case of the mirror: Vantor's result against rsync's with the rules applied, then a second run that finds
// nothing to do.
static void checkMirror(std::uint64_t seed, const TempDir& dir)
{
    TreeGenerator generator(seed);
    const TreePlan sourcePlan = generator.source(8 + generator.pick(12), 15 + generator.pick(35));
    const TreePlan targetPlan = generator.target(sourcePlan);
    const fs::path src = dir / "src", ours = dir / "ours", theirs = dir / "theirs";
    writePlan(src, sourcePlan);
    writePlan(ours, targetPlan);
    writePlan(theirs, targetPlan);
    const FullSnapshot source = fullSnapshot(src), before = fullSnapshot(ours);

    // --modify-window=-1: times compared to the nanosecond, as the mirror compares them (rsync's default: seconds).
    ASSERT_EQ(std::system(("rsync -a --delete --modify-window=-1 " + quoted(src) + "/ " + quoted(theirs) + "/").c_str()), 0);
    SyncEngine engine;
    engine.SrcRoot = src;
    engine.DstRoot = ours;
    engine.FolderSync();
    const Expected expected = expectedMirror(fullSnapshot(theirs), source, before);
    FullSnapshot result = fullSnapshot(ours);
    for (const auto& rel : expected.anyTime)
        if (result.count(rel) && expected.tree.count(rel))
            result[rel].time = expected.tree.at(rel).time;
    EXPECT_EQ(differences(result, expected.tree), "");
    EXPECT_EQ(engine.FailedItems, expected.failures) << failureText(engine);
    EXPECT_EQ(fullSnapshot(src), source);

    engine.reset();
    engine.FolderSync();
    EXPECT_EQ(engine.UpdatedFiles, 0);
    EXPECT_EQ(engine.DeletedItems, 0);
    FullSnapshot again = fullSnapshot(ours);
    for (const auto& rel : expected.anyTime)
        if (again.count(rel) && result.count(rel))
            again[rel].time = result[rel].time;
    EXPECT_EQ(differences(again, result), "") << "second run";
}

// One case of the tree copy with and without overwrite against cp -a and cp -a -n, where the target cp meets has
// no link in the place of a source folder (nor, with overwrite, of a source file): Vantor replaces such a link.
static void checkCopy(std::uint64_t seed, const TempDir& dir, bool overwrite)
{
    TreeGenerator generator(seed);
    const TreePlan sourcePlan = generator.source(8 + generator.pick(12), 15 + generator.pick(35));
    const TreePlan targetPlan = generator.target(sourcePlan);
    const fs::path src = dir / "src", ours = dir / "ours", theirs = dir / "theirs";
    writePlan(src, sourcePlan);
    writePlan(ours, targetPlan);
    writePlan(theirs, targetPlan);
    const FullSnapshot source = fullSnapshot(src);
    for (const auto& [rel, held] : fullSnapshot(theirs)) {
        const char there = kindAt(source, rel);
        if (rel != "." && held.kind == 'l' && (there == 'd' || (overwrite && there != 0)))
            fs::remove(theirs / rel);
    }
    const FullSnapshot before = fullSnapshot(theirs);
    std::system(("cp -a " + std::string(overwrite ? "" : "-n ") + quoted(src) + "/. " + quoted(theirs) +
                 " 2>/dev/null")
                    .c_str()); // fails where kinds are in the way, as the copy does

    SyncEngine engine;
    engine.CopyTree(src, ours, overwrite);
    EXPECT_EQ(differences(fullSnapshot(ours), fullSnapshot(theirs)), "");
    EXPECT_EQ(engine.FailedItems, expectedCopyFailures(source, before, overwrite)) << failureText(engine);
    EXPECT_EQ(fullSnapshot(src), source);
}

#endif

TEST(MirrorDifferential, MirrorMatchesRsync)
{
#ifdef _WIN32
    GTEST_SKIP() << "rsync and cp -a are POSIX tools";
#else
    if (!rsyncRuns())
        GTEST_SKIP() << "rsync is not installed";
    const int cases = casesFromEnvironment("VANTOR_DIFF_CASES", kDefaultCases);
    const int first = casesFromEnvironment("VANTOR_DIFF_FIRST", 1);
    for (int i = first; i < first + cases && !HasFailure(); ++i) {
        SCOPED_TRACE("seed " + std::to_string(i));
        TempDir dir(memoryTempBase());
        checkMirror(static_cast<std::uint64_t>(i), dir);
    }
#endif
}

TEST(MirrorDifferential, TreeCopyMatchesCp)
{
#ifdef _WIN32
    GTEST_SKIP() << "rsync and cp -a are POSIX tools";
#else
    const int cases = casesFromEnvironment("VANTOR_DIFF_CASES", kDefaultCases);
    const int first = casesFromEnvironment("VANTOR_DIFF_FIRST", 1);
    for (int i = first; i < first + cases && !HasFailure(); ++i) {
        for (const bool overwrite : {true, false}) {
            SCOPED_TRACE("seed " + std::to_string(i) + (overwrite ? " overwrite" : " keep"));
            TempDir dir(memoryTempBase());
            checkCopy(static_cast<std::uint64_t>(i) * 7919, dir, overwrite);
        }
    }
#endif
}

// Found by the cases above (seed 21): a link in the copy where the source has a folder is replaced by a folder,
// which changes the time of the folder that holds it; that folder, otherwise up to date, kept the time of the
// replacement instead of its source's.
TEST(MirrorDifferential, TreeCopyKeepsTheTimeOfAFolderWhoseLinkItReplaced)
{
#ifdef _WIN32
    GTEST_SKIP() << "folder times are carried over on POSIX";
#else
    for (const bool overwrite : {true, false}) {
        TempDir dir(memoryTempBase());
        writeFile(dir / "src/draft/clips/a.mp4", "a");
        fs::create_directories(dir / "dst/draft");
        fs::create_directory_symlink("..", dir / "dst/draft/clips");
        const auto time = fileTime(kBaseTimeNs);
        setWriteTime(dir / "src/draft", time);
        setWriteTime(dir / "dst/draft", time);
        SyncEngine engine;
        EXPECT_EQ(engine.CopyTree(dir / "src", dir / "dst", overwrite), Outcome::Complete);
        EXPECT_FALSE(fs::is_symlink(dir / "dst/draft/clips"));
        EXPECT_EQ(writeTime(dir / "dst/draft"), time) << (overwrite ? "overwrite" : "keep");
    }
#endif
}
