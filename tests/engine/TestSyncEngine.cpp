#include "TreeFixture.h"
#include "transfer/SyncEngine.h"

#include <algorithm>
#include <limits>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace vantor::transfer;
using namespace vantor::test;

namespace {

struct Mirror
{
    TempDir dir;
    fs::path src = dir / "src";
    fs::path dst = dir / "dst";
    SyncEngine engine;

    Mirror()
    {
        fs::create_directories(src);
        fs::create_directories(dst);
    }
    void run()
    {
        engine.reset();
        engine.SrcRoot = src;
        engine.DstRoot = dst;
        engine.FolderSync();
    }
};

std::string failureText(const SyncEngine& engine)
{
    std::string text;
    for (const auto& f : engine.failures())
        text += f.action + " " + f.path.string() + ": " + f.reason + "\n";
    return text;
}

} // namespace

TEST(SyncEngine, WalkVisitsFilesBeforeSubfoldersAndFoldersBeforeTheirContents)
{
    TempDir dir;
    for (const char* rel : {"a.txt", "b.txt", "one/c.txt", "one/deep/d.txt", "one/e.txt", "two/f.txt", "z.txt"})
        writeFile(dir / rel, "x");
    SyncEngine engine;
    std::vector<std::string> events; // "F rel" for files, "D rel" for folders
    int hookCalls = 0;
    engine.setHook([&] { ++hookCalls; });
    const bool complete = engine.WalkFiles(
        dir.path(),
        [&](const auto& path, std::size_t relative, const auto&, bool&) {
            events.push_back("F " + fs::path(path.substr(relative)).generic_string());
        },
        [&](const auto& path, std::size_t relative, const auto&) {
            events.push_back("D " + fs::path(path.substr(relative)).generic_string());
            return true;
        });
    EXPECT_TRUE(complete);
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(hookCalls, 10); // once per directory entry
    auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    for (const char* file : {"F a.txt", "F b.txt", "F z.txt"}) {
        EXPECT_LT(at(file), at("D one"));
        EXPECT_LT(at(file), at("D two"));
    }
    EXPECT_LT(at("D one"), at("F one/c.txt"));
    EXPECT_LT(at("F one/c.txt"), at("D one/deep"));
    EXPECT_LT(at("F one/e.txt"), at("D one/deep"));
    EXPECT_LT(at("D one/deep"), at("F one/deep/d.txt"));

    // An abort from a file callback ends the whole walk at the next entry; a folder refused is not entered.
    int files = 0;
    EXPECT_FALSE(engine.WalkFiles(
        dir.path(), [&](const auto&, std::size_t, const auto&, bool& abort) { abort = ++files == 2; },
        [](const auto&, std::size_t, const auto&) { return true; }));
    EXPECT_EQ(files, 2);
    files = 0;
    EXPECT_TRUE(engine.WalkFiles(
        dir.path(), [&](const auto&, std::size_t, const auto&, bool&) { ++files; },
        [](const auto&, std::size_t, const auto&) { return false; }));
    EXPECT_EQ(files, 3);
}

TEST(SyncEngine, MirrorCopiesChangedFilesAndDeletesStaleOnes)
{
    Mirror m;
    writeFile(m.src / "new.txt", "new");
    writeFile(m.src / "same.txt", "source");
    writeFile(m.dst / "same.txt", "target"); // same size and time: up to date although the bytes differ
    writeFile(m.src / "time.txt", "source", kBaseTimeNs);
    writeFile(m.dst / "time.txt", "target", kBaseTimeNs + 100); // only the time differs
    writeFile(m.src / "size.txt", "longer source", kBaseTimeNs);
    writeFile(m.dst / "size.txt", "short", kBaseTimeNs);
    writeFile(m.src / ".hidden", "hidden");
    writeFile(m.src / "sub/deep/file.bin", std::string(100000, 'q'));
    fs::create_directories(m.src / "empty/inner");
    writeFile(m.dst / "stale.txt", "old");
    writeFile(m.dst / "gone/a.txt", "old");
    writeFile(m.dst / "gone/b/c.txt", "old");
    writeFile(m.dst / "sub/stale.txt", "old");
    writeFile(m.dst / "folder-now", "was a file, is a folder in the source");
    writeFile(m.src / "folder-now/x.txt", "x");

    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_FALSE(m.engine.Running);
    EXPECT_GT(m.engine.PhaseTick.load(), 0u);
    EXPECT_EQ(m.engine.ProcessedFiles, 7);
    EXPECT_EQ(m.engine.UpdatedFiles, 6);
    EXPECT_EQ(m.engine.DeletedItems, 4); // stale.txt, gone/, sub/stale.txt, folder-now (file)
    EXPECT_EQ(readFile(m.dst / "same.txt"), "target");
    EXPECT_EQ(readFile(m.dst / "time.txt"), "source");
    EXPECT_EQ(readFile(m.dst / "size.txt"), "longer source");
    EXPECT_FALSE(fs::exists(m.dst / "empty")); // folders are made only for the files they hold
    EXPECT_FALSE(fs::exists(m.dst / "gone"));
    EXPECT_EQ(m.engine.StatusText().rfind("正在", 0), 0u);

    auto expected = snapshot(m.src);
    expected.erase("empty");
    expected.erase("empty/inner");
    expected["same.txt"].bytes = "target";
    EXPECT_EQ(snapshot(m.dst), expected);

    // A second mirror finds nothing to do.
    m.run();
    EXPECT_EQ(m.engine.ProcessedFiles, 7);
    EXPECT_EQ(m.engine.UpdatedFiles, 0);
    EXPECT_EQ(m.engine.DeletedItems, 0);
    EXPECT_EQ(snapshot(m.dst), expected);
}

// The progress in bytes: the count adds the sizes, every examined file adds its own (an up-to-date one at once, a
// copied one as it is written, so that a window sees it move inside a large file), and a run ends with all of them.
TEST(SyncEngine, BytesAreCountedAndFollowedInsideLargeFiles)
{
    Mirror m;
    const std::int64_t big = 40 << 20;
    writeFile(m.src / "big.bin", std::string(std::size_t(big), 'b'));
    for (int i = 0; i < 20; ++i)
        writeFile(m.src / ("small/" + std::to_string(i) + ".txt"), std::string(std::size_t(1000 + i), 's'));
    writeFile(m.src / "same.txt", "unchanged", kBaseTimeNs);
    writeFile(m.dst / "same.txt", "unchanged", kBaseTimeNs);
    const std::int64_t all = big + 20 * 1000 + 190 + 9;

    m.engine.reset();
    EXPECT_EQ(m.engine.CountFiles(m.src), 22); // kinds only: no sizes
    EXPECT_EQ(m.engine.TotalBytes, 0);
    m.engine.reset();
    EXPECT_EQ(m.engine.CountFiles(m.src, true), 22);
    EXPECT_EQ(m.engine.TotalBytes, all);

    std::vector<std::int64_t> insideBig; // ProcessedBytes seen while big.bin was being copied
    m.engine.setHook([&] {
        if (m.engine.StatusText().find("big.bin") != std::string::npos && m.engine.ProcessedFiles < 22)
            insideBig.push_back(m.engine.ProcessedBytes);
    });
    m.engine.SrcRoot = m.src;
    m.engine.DstRoot = m.dst;
    m.engine.FolderSync();
    m.engine.setHook({});
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_EQ(m.engine.ProcessedBytes, all);
    EXPECT_EQ(m.engine.ProcessedFiles, 22);
    if (runningUnderWine())
        return; // Wine's CopyFileExW calls no progress routine: no bytes are seen inside a file
    const bool seenPartWay = std::any_of(insideBig.begin(), insideBig.end(), [&](std::int64_t bytes) {
        return bytes >= (8 << 20) && bytes <= all - (8 << 20);
    });
    EXPECT_TRUE(seenPartWay) << insideBig.size() << " samples";
}

TEST(SyncEngine, MediaFoldersKeepTheirFiles)
{
    Mirror m;
    writeFile(m.src / "keep.txt", "k");
    writeFile(m.dst / "media/old.mp4", "stale but media");      // file under "media/": kept
    writeFile(m.dst / "media/sub/old.mp4", "folder goes");       // "media/sub" is not "media": deleted
    writeFile(m.dst / "draft/media/clip.mp4", "no: folder draft is stale"); // the folder rule comes first
#ifndef _WIN32
    writeFile(m.dst / "Media/old.mp4", "case matters");          // "Media" is stale (Windows names ignore case)
    // A link kept by the media rule where the source now has a folder: replaced by the folder, and counted.
    writeFile(m.dir / "outside/keep.txt", "outside the tree");
    fs::create_directory_symlink(m.dir / "outside", m.dst / "media/clips");
    writeFile(m.src / "media/clips/c.mp4", "c");
#endif
    writeFile(m.dst / "mediax.txt", "stale");
    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_TRUE(fs::exists(m.dst / "media/old.mp4"));
    EXPECT_FALSE(fs::exists(m.dst / "media/sub"));
    EXPECT_FALSE(fs::exists(m.dst / "draft"));
    EXPECT_FALSE(fs::exists(m.dst / "mediax.txt"));
#ifndef _WIN32
    EXPECT_FALSE(fs::exists(m.dst / "Media"));
    EXPECT_FALSE(fs::is_symlink(m.dst / "media/clips"));
    EXPECT_EQ(readFile(m.dst / "media/clips/c.mp4"), "c");
    EXPECT_EQ(readFile(m.dir / "outside/keep.txt"), "outside the tree");
    EXPECT_EQ(m.engine.DeletedItems, 5);
#else
    EXPECT_EQ(m.engine.DeletedItems, 3);
#endif

    // Only the part below the target root counts: a root anywhere under a folder named "media" (every removable
    // drive on Linux is mounted under /media/<user>/), or named so itself, is mirrored like any other.
    for (const char* root : {"media/user/DRIVE/backup", "projects/media"}) {
        SCOPED_TRACE(root);
        const fs::path dst = m.dir / root;
        writeFile(dst / "stale.txt", "deleted");
        writeFile(dst / "stale/inner.txt", "deleted with its folder");
        writeFile(dst / "media/shared.mp4", "kept");
        writeFile(dst / "sub/media/shared.mp4", "kept");
        writeFile(m.src / "sub/media/new.mp4", "new");
        m.engine.reset();
        m.engine.SrcRoot = m.src;
        m.engine.DstRoot = dst;
        m.engine.FolderSync();
        EXPECT_EQ(failureText(m.engine), "");
        EXPECT_FALSE(fs::exists(dst / "stale.txt"));
        EXPECT_FALSE(fs::exists(dst / "stale"));
        EXPECT_TRUE(fs::exists(dst / "media/shared.mp4"));
        EXPECT_TRUE(fs::exists(dst / "sub/media/shared.mp4"));
        EXPECT_TRUE(fs::exists(dst / "keep.txt"));
        EXPECT_EQ(m.engine.DeletedItems, 2);
    }
}

TEST(SyncEngine, ReadOnlyTargetIsReplacedAndTimesAreExact)
{
    Mirror m;
#ifdef _WIN32
    const std::int64_t time = kBaseTimeNs + 12'300; // NTFS keeps 100 ns steps
#else
    const std::int64_t time = kBaseTimeNs + 12'345; // ext4 and tmpfs keep nanoseconds
#endif
    writeFile(m.src / "ro.txt", "fresh", time);
    writeFile(m.dst / "ro.txt", "stale!", kBaseTimeNs);
    fs::permissions(m.dst / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(m.src / "ro.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_EQ(readFile(m.dst / "ro.txt"), "fresh");
    EXPECT_EQ(writeTimeNs(m.dst / "ro.txt"), time);
    EXPECT_EQ(FileTimeOf(m.dst / "ro.txt"), fileTime(time));
    EXPECT_EQ(fs::status(m.dst / "ro.txt").permissions(), fs::status(m.src / "ro.txt").permissions());
}

TEST(SyncEngine, StopDuringALargeCopyKeepsTheOldTarget)
{
    if (runningUnderWine())
        GTEST_SKIP() << "Wine's CopyFileExW calls no progress routine, so no stop can reach a copy under way";
    Mirror m;
    const std::string big(40u << 20, 'b');
    writeFile(m.src / "big.bin", big);
    const std::string old = "previous version";
    writeFile(m.dst / "big.bin", old, kBaseTimeNs - 5'000'000'000);
    int callsDuringCopy = 0;
    m.engine.setHook([&] {
        if (m.engine.StatusText().find("big.bin") != std::string::npos && ++callsDuringCopy == 2)
            m.engine.StopRequested = true;
    });
    m.engine.SrcRoot = m.src;
    m.engine.DstRoot = m.dst;
    m.engine.FolderSync();
    EXPECT_TRUE(m.engine.StopRequested);
    EXPECT_EQ(m.engine.ProcessedFiles, 0); // the stopped file is not counted
    EXPECT_EQ(m.engine.UpdatedFiles, 0);
    EXPECT_EQ(m.engine.FailedItems, 0);
    EXPECT_EQ(readFile(m.dst / "big.bin"), old);
    EXPECT_FALSE(hasTempFile(m.dst));

    // FileSyncProc2 does nothing while a stop is pending, and copies the pair otherwise.
    m.engine.setHook({});
    m.engine.FileSyncProc2(m.src / "big.bin", m.dst / "big.bin");
    EXPECT_EQ(readFile(m.dst / "big.bin"), old);
    m.engine.reset();
    m.engine.FileSyncProc2(m.src / "big.bin", m.dst / "big.bin");
    EXPECT_EQ(m.engine.UpdatedFiles, 1);
    EXPECT_EQ(FileSizeOf(m.dst / "big.bin"), static_cast<std::int64_t>(big.size()));
}

TEST(SyncEngine, LeftoverTemporaryFilesAreRemovedWithoutCounting)
{
    Mirror m;
    writeFile(m.src / "a.txt", "a");
    writeFile(m.src / ".a.txt.vantor-tmp-0123abcd", "source temp: never copied");
    writeFile(m.dst / ".a.txt.vantor-tmp-89abcdef", "left by a killed run");
    writeFile(m.dst / "sub/.b.vantor-tmp-00000000", "left by a killed run");
    writeFile(m.src / "sub/b", "b");
    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_EQ(m.engine.DeletedItems, 0);
    EXPECT_EQ(m.engine.ProcessedFiles, 2);
    EXPECT_FALSE(hasTempFile(m.dst));
}

// Only a regular file named like a temporary file of the fail-safe copy is a leftover. A folder of such a name is a
// user's folder: walked, counted, copied, checked and mirrored like any other (a move would otherwise lose it).
TEST(SyncEngine, FoldersWithTemporaryNamesAreOrdinaryFolders)
{
    Mirror m;
    writeFile(m.src / "a.txt", "a");
    writeFile(m.src / ".vantor-tmp-0123abcd/clip.mp4", "clip");
    writeFile(m.src / ".draft.vantor-tmp-89abcdef/sub/x.json", "{}");
    writeFile(m.src / ".vantor-tmp-deadbeef", "a leftover file: never copied");
    auto expected = snapshot(m.src);
    expected.erase(".vantor-tmp-deadbeef");

    SyncEngine engine;
    EXPECT_EQ(engine.CountFiles(m.src), 3);
    int walked = 0;
    engine.WalkFiles(
        m.src, [&](const auto&, std::size_t, const auto&, bool&) { ++walked; },
        [](const auto&, std::size_t, const auto&) { return true; });
    EXPECT_EQ(walked, 3);
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "tree copy with overwrite" : "tree copy");
        const fs::path tree = m.dir / (overwrite ? "tree-overwrite" : "tree");
        engine.reset();
        EXPECT_EQ(engine.CopyTree(m.src, tree, overwrite), Outcome::Complete);
        EXPECT_EQ(engine.UpdatedFiles, 3);
        EXPECT_EQ(snapshot(tree), expected);
        EXPECT_EQ(engine.CheckTreeCopy(m.src, tree).outcome, Outcome::Complete);
    }
    fs::remove_all(m.dir / "tree" / ".vantor-tmp-0123abcd");
    EXPECT_EQ(engine.CheckTreeCopy(m.src, m.dir / "tree").reason, "副本中没有它");

    writeFile(m.dst / ".vantor-tmp-00000000/old.txt", "a stale folder of that name");
    writeFile(m.dst / ".draft.vantor-tmp-89abcdef/.vantor-tmp-11111111", "a leftover inside");
    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_EQ(m.engine.UpdatedFiles, 3);
    EXPECT_EQ(m.engine.DeletedItems, 1); // the stale folder; the leftover file is no user's item
    EXPECT_EQ(snapshot(m.dst), expected);
    m.run();
    EXPECT_EQ(m.engine.UpdatedFiles, 0);
}

// Last-write times that 64-bit nanoseconds cannot hold (after 2262) or whose difference they cannot (more than 292
// years): a copy keeps the time exactly and is not made again; same-size files centuries apart differ.
TEST(SyncEngine, TimesBeyond2262AndCenturiesApart)
{
    using vantor::platform::FileTime;
    struct Row
    {
        const char* name;
        FileTime source;
        FileTime target; // sec 0: no target yet
    };
    const Row rows[] = {
        {"2300, new", {secondsAt(2300), 500}, {}},
        {"1950 over 2300", {secondsAt(1950), 0}, {secondsAt(2300), 0}},
        {"2300 over 1950", {secondsAt(2300), 0}, {secondsAt(1950), 0}},
        {"1910 over 2250", {secondsAt(1910), 0}, {secondsAt(2250), 0}},
        {"2250 over 1910", {secondsAt(2250), 0}, {secondsAt(1910), 0}},
    };
    Mirror m;
    for (const auto& row : rows) {
        writeFile(m.src / row.name, "source");
        setWriteTime(m.src / row.name, row.source);
        if (row.target.sec != 0) {
            writeFile(m.dst / row.name, "target");
            setWriteTime(m.dst / row.name, row.target);
        }
    }
    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_EQ(m.engine.UpdatedFiles, 5);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readFile(m.dst / row.name), "source");
        EXPECT_EQ(writeTime(m.dst / row.name), row.source);
    }
    m.run();
    EXPECT_EQ(m.engine.UpdatedFiles, 0);
    EXPECT_EQ(m.engine.CheckTreeCopy(m.src, m.dst).outcome, Outcome::Complete);
    setWriteTime(m.dst / rows[0].name, {secondsAt(1950), 500});
    EXPECT_EQ(m.engine.CheckTreeCopy(m.src, m.dst).reason, "副本修改时间不同");
}

// The copy decision on times at the edges of the step, across a second, and as far apart as times can be.
TEST(SyncEngine, SameFileComparesTimesToTheStep)
{
    using vantor::platform::FileTime;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Row
    {
        FileTime a, b;
        std::int64_t step;
        bool same;
    };
    const Row rows[] = {
        {{100, 5}, {100, 5}, 1, true},
        {{100, 999'999'999}, {101, 0}, 1, false},
        {{100, 999'999'999}, {101, 0}, 2, true},
        {{100, 500'000'000}, {102, 400'000'000}, 2'000'000'000, true},
        {{100, 0}, {102, 0}, 2'000'000'000, false},
        {{100, 0}, {100, 9'999'999}, 10'000'000, true},
        {{secondsAt(1910), 0}, {secondsAt(2250), 0}, 2'000'000'000, false},
        {{kMin, 0}, {kMax, 999'999'999}, kMax, false},
        {{kMax, 0}, {kMax, 0}, 1, true},
    };
    for (const auto& row : rows) {
        for (const bool swapped : {false, true}) {
            vantor::platform::EntryInfo a, b;
            a.kind = b.kind = vantor::platform::EntryKind::File;
            a.size = b.size = 7;
            a.writeTime = swapped ? row.b : row.a;
            b.writeTime = swapped ? row.a : row.b;
            EXPECT_EQ(SyncEngine::sameFile(a, b, row.step), row.same)
                << a.writeTime.sec << "." << a.writeTime.nsec << " and " << b.writeTime.sec << "." << b.writeTime.nsec
                << " in steps of " << row.step << " ns";
            b.size = 8;
            EXPECT_FALSE(SyncEngine::sameFile(a, b, row.step)); // sizes first
        }
    }
}

TEST(SyncEngine, MissingSourceRootTouchesNothing)
{
    Mirror m;
    writeFile(m.dst / "precious.txt", "p");
    m.src = m.dir / "no-such-folder";
    m.run();
    EXPECT_EQ(m.engine.FailedItems, 1);
    EXPECT_EQ(m.engine.DeletedItems, 0);
    EXPECT_TRUE(fs::exists(m.dst / "precious.txt"));
}

// A source folder that vanishes after its parent was listed cannot be listed itself: nothing is known of its
// entries, so its counterpart in the target keeps them all (a copy folder removed in part during a reverse sync
// must not empty the draft). The listing failure is the run's one failure.
TEST(SyncEngine, SourceFolderThatCannotBeListedKeepsItsTarget)
{
    Mirror m;
    for (const char* name : {"x1", "x2", "x3"})
        writeFile(m.src / "a" / name, "a");
    writeFile(m.src / "b" / "y", "new");
    writeFile(m.dst / "b" / "y", "old");
    writeFile(m.dst / "b" / "z", "only here");
    int calls = 0;
    // One call for each source entry as it is listed: a and b in the root, then the files of a; b goes before its
    // own listing.
    m.engine.setHook([&] {
        if (++calls == 3)
            fs::remove_all(m.src / "b");
    });
    m.run();
    m.engine.setHook({});
    EXPECT_EQ(m.engine.DeletedItems, 0) << failureText(m.engine);
    EXPECT_EQ(readFile(m.dst / "b" / "y"), "old");
    EXPECT_EQ(readFile(m.dst / "b" / "z"), "only here");
    EXPECT_EQ(readFile(m.dst / "a" / "x1"), "a");
    ASSERT_EQ(m.engine.FailedItems, 1) << failureText(m.engine);
    EXPECT_EQ(m.engine.failures().front().action, "list");
}

TEST(SyncEngine, LinksAreCopiedAsLinksAndNeverFollowed)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege the Windows test run does not have";
#else
    Mirror m;
    const fs::path outside = m.dir / "outside";
    writeFile(outside / "precious.txt", "outside the tree");
    writeFile(m.src / "file.txt", "f");
    fs::create_directory_symlink(outside, m.src / "to-outside");
    fs::create_directory_symlink(".", m.src / "loop");
    fs::create_symlink("file.txt", m.src / "to-file");
    // Stale links in the target: the links go, what they point to stays.
    fs::create_directory_symlink(outside, m.dst / "stale-link");
    fs::create_directories(m.dst / "stale-folder");
    fs::create_directory_symlink(outside, m.dst / "stale-folder/link");

    SyncEngine counter;
    EXPECT_EQ(counter.CountFiles(m.src), 4); // file.txt and three links

    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_EQ(m.engine.ProcessedFiles, 4);
    EXPECT_EQ(m.engine.DeletedItems, 2);
    EXPECT_TRUE(fs::is_symlink(m.dst / "to-outside"));
    EXPECT_EQ(fs::read_symlink(m.dst / "to-outside"), outside);
    EXPECT_TRUE(fs::is_symlink(m.dst / "loop"));
    EXPECT_EQ(readFile(outside / "precious.txt"), "outside the tree");

    m.run();
    EXPECT_EQ(m.engine.UpdatedFiles, 0); // the links' own times were kept

    std::error_code error;
    EXPECT_TRUE(DeleteFolder(m.dst, error)) << error.message();
    EXPECT_FALSE(fs::exists(m.dst));
    EXPECT_EQ(readFile(outside / "precious.txt"), "outside the tree");
#endif
}

TEST(SyncEngine, TargetThatCannotBeAFolderIsOneFailure)
{
    Mirror m;
    writeFile(m.src / "a.txt", "a");
    writeFile(m.src / "sub/b.txt", "b");
    writeFile(m.dir / "plain", "a file where the target's parent should be");
    m.dst = m.dir / "plain" / "dst";
    m.run();
    const auto failures = m.engine.failures();
    ASSERT_EQ(failures.size(), 1u) << failureText(m.engine);
    EXPECT_EQ(failures[0].action, "create folder");
    EXPECT_EQ(m.engine.FailedItems, 1);
    EXPECT_EQ(m.engine.UpdatedFiles, 0);
    EXPECT_EQ(m.engine.ProcessedFiles, 0);

    // A target that does not exist yet under an existing folder is made as the parent of the first copy.
    m.dst = m.dir / "new" / "dst";
    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_EQ(m.engine.UpdatedFiles, 2);
}

// Small files are copied on helper threads while the walk goes on; a stop drops the copies not yet begun.
TEST(SyncEngine, StopWhileSmallFilesAreCopiedSideBySide)
{
    Mirror m;
    for (int i = 0; i < 400; ++i)
        writeFile(m.src / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".bin"),
                  std::string(std::size_t(1000 + i * 37), char('a' + i % 26)), kBaseTimeNs + i * 1000);
    int hookCalls = 0;
    m.engine.setHook([&] {
        if (++hookCalls == 150)
            m.engine.StopRequested = true;
    });
    m.engine.SrcRoot = m.src;
    m.engine.DstRoot = m.dst;
    m.engine.FolderSync();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_FALSE(hasTempFile(m.dst));
    // Every counted file is a finished, exact copy; nothing else was counted.
    const auto copied = snapshot(m.dst);
    const auto source = snapshot(m.src);
    std::int64_t files = 0;
    for (const auto& [path, entry] : copied) {
        if (entry.kind != 'f')
            continue;
        ++files;
        EXPECT_EQ(entry, source.at(path)) << path;
    }
    EXPECT_EQ(m.engine.UpdatedFiles, files);
    EXPECT_EQ(m.engine.ProcessedFiles, files);
    EXPECT_LT(files, 400);

    // The next run completes the mirror.
    m.run();
    EXPECT_EQ(m.engine.UpdatedFiles, 400 - files);
    EXPECT_EQ(snapshot(m.dst), source);
}

// Source and target that are one folder, or one inside the other, reached by any path: every copy routine refuses
// with one failure that names both, and nothing changes on disk.
TEST(SyncEngine, OverlappingFoldersAreRefused)
{
    TempDir dir;
    writeFile(dir / "s/a.txt", "a");
    writeFile(dir / "s/bak/s/old.txt", "an older copy");
    writeFile(dir / "s/deep/b.txt", "b");
    writeFile(dir / "other/c.txt", "c");
#ifndef _WIN32
    fs::create_directory_symlink(dir / "s/deep", dir / "into-s");
    fs::create_directory_symlink(dir / "s", dir / "s-link");
#endif
    struct Row
    {
        const char* name;
        fs::path source, target;
    };
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    const std::vector<Row> rows = {
        {"same folder", dir / "s", dir / "s"},
        {"same folder, trailing and doubled separators", dir / "s", (dir / "s").string() + sep + sep},
        {"target inside the source", dir / "s", dir / "s/bak/s"},
        {"source inside the target", dir / "s/deep", dir / "s"},
        {"dot-dot into the source", dir / "s", dir / "other/../s/bak"},
#ifndef _WIN32
        {"target through a link into the source", dir / "s", dir / "into-s"},
        {"source through a link to the target", dir / "s-link", dir / "s"},
        {"missing target under a link into the source", dir / "s", dir / "into-s/new/x"},
#endif
    };
    const auto before = snapshot(dir.path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SyncEngine engine;
        engine.SrcRoot = row.source;
        engine.DstRoot = row.target;
        EXPECT_EQ(engine.FolderSync(), Outcome::WithFailures);
        EXPECT_EQ(engine.CopyTree(row.source, row.target, true), Outcome::WithFailures);
        EXPECT_EQ(engine.FailedItems, 2);
        for (const auto& failure : engine.failures()) {
            EXPECT_EQ(failure.path, row.source);
            EXPECT_NE(failure.reason.find(row.target.string()), std::string::npos) << failure.reason;
        }
        std::error_code error;
        EXPECT_NE(FoldersOverlap(row.source, row.target, error), vantor::platform::Overlap::None);
    }
    EXPECT_EQ(snapshot(dir.path()), before);

    // Folders that only share the beginning of their names do not overlap.
    std::error_code error;
    EXPECT_EQ(FoldersOverlap(dir / "s", dir / "s2", error), vantor::platform::Overlap::None);
    EXPECT_EQ(FoldersOverlap(dir / "s/deep", dir / "other", error), vantor::platform::Overlap::None);

    // One file copied onto itself (here through a link) is refused too.
#ifndef _WIN32
    SyncEngine engine;
    EXPECT_EQ(engine.FileSyncProc2(dir / "s/a.txt", dir / "s-link/a.txt"), Outcome::WithFailures);
    EXPECT_EQ(engine.CopyOneFile(dir / "s/a.txt", dir / "s-link/a.txt", true), SyncEngine::FileCopy::Failed);
    EXPECT_EQ(readFile(dir / "s/a.txt"), "a");
#endif
}

// A draft folder kept behind a link: the mirror copies what the link points to; a stale link in a target where the
// source has a folder is replaced by a real folder, never written through.
TEST(SyncEngine, RootsAreFollowedLinksInsideAreNot)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege the Windows test run does not have";
#else
    Mirror m;
    const fs::path real = m.dir / "moved-draft";
    writeFile(real / "draft_content.json", "{}");
    writeFile(real / "sub/clip.txt", "clip");
    fs::remove(m.src);
    fs::create_directory_symlink(real, m.src);
    const fs::path outside = m.dir / "outside";
    writeFile(outside / "keep.txt", "outside the tree");
    fs::create_directories(m.dst / "media");
    fs::create_directory_symlink(outside, m.dst / "media" / "sub"); // kept by the media rule as a "file"
    writeFile(real / "media/sub/new.txt", "new");

    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_EQ(readFile(m.dst / "draft_content.json"), "{}");
    EXPECT_EQ(readFile(m.dst / "sub/clip.txt"), "clip");
    EXPECT_FALSE(fs::is_symlink(m.dst / "media/sub"));
    EXPECT_EQ(readFile(m.dst / "media/sub/new.txt"), "new");
    EXPECT_EQ(snapshot(outside).size(), 1u); // nothing was written through the link
    EXPECT_EQ(readFile(outside / "keep.txt"), "outside the tree");

    EXPECT_EQ(IsFileOrDir(m.src), 1);
    EXPECT_EQ(FileSizeOf(m.src / "sub/clip.txt"), 4);
    // Deleting the path named by the user removes the link alone.
    DeleteTree(m.src);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m.src)));
    EXPECT_TRUE(fs::exists(real / "sub/clip.txt"));
#endif
}

// Names of the longest length the file system takes are copied (the temporary name does not grow with them).
TEST(SyncEngine, LongestNamesAreCopied)
{
    Mirror m;
    std::string name;
    while (name.size() + 3 + 4 <= 255)
        name += "草";
    name += ".mp4";
#ifdef _WIN32
    const fs::path file = m.src / fs::u8path(name);
#else
    const fs::path file = m.src / name;
#endif
    writeFile(file, "long name");
    m.run();
    EXPECT_EQ(failureText(m.engine), "");
    EXPECT_EQ(m.engine.UpdatedFiles, 1);
    EXPECT_EQ(snapshot(m.dst), snapshot(m.src));
    m.run();
    EXPECT_EQ(m.engine.UpdatedFiles, 0);
    EXPECT_EQ(m.engine.CopyTree(m.src, m.dir / "tree", true), Outcome::Complete);
    EXPECT_FALSE(hasTempFile(m.dir.path()));
}

// File systems that keep coarse times (FAT: 2 s, exFAT: 10 ms): a copy's time is rounded there, and a second mirror,
// either way, copies nothing. Exactly equal times are still needed where both keep nanoseconds.
TEST(SyncEngine, CoarseTimeStepsAreAllowedForEither)
{
    static fs::path coarse;
    Mirror m;
    coarse = m.dst;
    for (int i = 0; i < 6; ++i)
        writeFile(m.src / ("f" + std::to_string(i)), "data", kBaseTimeNs + i * 333'333'333);
    m.run();
    // What a FAT drive does to the copies' times: whole two-second steps.
    for (int i = 0; i < 6; ++i) {
        const auto path = m.dst / ("f" + std::to_string(i));
        setWriteTime(path, writeTimeNs(path) / 2'000'000'000 * 2'000'000'000);
    }
    m.run(); // without knowing the step, every rounded copy is taken for changed
    EXPECT_GT(m.engine.UpdatedFiles, 0);
    for (int i = 0; i < 6; ++i) {
        const auto path = m.dst / ("f" + std::to_string(i));
        setWriteTime(path, writeTimeNs(path) / 2'000'000'000 * 2'000'000'000);
    }
    vantor::platform::setTimePrecisionProbe([](const vantor::platform::NativeString& path) -> std::int64_t {
        return vantor::platform::NativeString(path).rfind(coarse.native(), 0) == 0 ? 2'000'000'000 : 0;
    });
    EXPECT_EQ(vantor::platform::timePrecisionNs((m.dst / "f0").native()), 2'000'000'000);
    m.run();
    EXPECT_EQ(m.engine.UpdatedFiles, 0);
    std::swap(m.src, m.dst); // reverse: the copies come back over the drafts
    m.run();
    EXPECT_EQ(m.engine.UpdatedFiles, 0);
    std::swap(m.src, m.dst);
    // A change larger than the step is still seen.
    writeFile(m.src / "f0", "data", kBaseTimeNs + 5'000'000'000);
    m.run();
    EXPECT_EQ(m.engine.UpdatedFiles, 1);
    vantor::platform::setTimePrecisionProbe(nullptr);
}

TEST(SyncEngine, FifosAndLeftoversArePassedOver)
{
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs in Windows folders";
#else
    Mirror m;
    writeFile(m.src / "a.txt", "a");
    ASSERT_EQ(::mkfifo((m.src / "pipe").c_str(), 0644), 0);
    writeFile(m.src / "sub/.vantor-tmp-0123abcd", "a partial copy left by a killed run");
    writeFile(m.dst / ".vantor-tmp-89abcdef", "left beside a copy");

    SyncEngine counter;
    EXPECT_EQ(counter.CountFiles(m.src), 1);

    m.run(); // would block for ever in open() on the FIFO
    ASSERT_EQ(m.engine.failures().size(), 1u) << failureText(m.engine);
    EXPECT_EQ(m.engine.failures()[0].reason, "不是普通文件");
    EXPECT_EQ(m.engine.UpdatedFiles, 1);
    EXPECT_FALSE(hasTempFile(m.dst));

    const fs::path tree = m.dir / "tree";
    writeFile(tree / "sub/.vantor-tmp-00112233", "left by a killed run");
    m.engine.reset();
    EXPECT_EQ(m.engine.CopyTree(m.src, tree, false), Outcome::WithFailures);
    EXPECT_EQ(m.engine.FailedItems, 1);
    EXPECT_FALSE(hasTempFile(tree));
    EXPECT_EQ(readFile(tree / "a.txt"), "a");

    // Leftovers beside a single copy (a media file) go when the next copy writes into that folder.
    writeFile(m.dir / "media/.vantor-tmp-deadbeef", "left beside a media copy");
    m.engine.reset();
    EXPECT_EQ(m.engine.FileSyncProc2(m.src / "a.txt", m.dir / "media/a.txt"), Outcome::Complete);
    EXPECT_FALSE(hasTempFile(m.dir / "media"));
    EXPECT_EQ(m.engine.FileSyncProc2(m.src / "pipe", m.dir / "media/pipe"), Outcome::WithFailures);
#endif
}
