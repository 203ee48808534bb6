/*
 * Runs SyncEngine's counting, tree copy, tree check and single-file copy against real files in a
 * temporary folder, and compares the returned outcomes with the engine's public counters and with
 * what lies on disk. The counters and StopRequested carry over from one call to the next until
 * reset(), so the order of calls within a test is part of what it expects. The hook runs while the
 * engine works; the tests use it both to count entries and to ask for a stop partway through.
 */
#include "TreeFixture.h"
#include "transfer/SyncEngine.h"

#include <functional>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace vantor::transfer;
using namespace vantor::test;

TEST(TreeCopy, CountFilesAddsToTheTotal)
{
    TempDir dir;
    for (const char* rel : {"a", "b/c", "b/d/.hidden", "b/d/e"})
        writeFile(dir / rel, "x");
    // An empty folder adds nothing to the file count but is still an entry for the hook: b, b/d
    // and empty are the three folders.
    fs::create_directories(dir / "empty");
    SyncEngine engine;
    int hookCalls = 0; // a window polls during a long count: the hook runs after every entry
    engine.setHook([&] { ++hookCalls; });
    EXPECT_EQ(engine.CountFiles(dir.path()), 4);
    EXPECT_GE(hookCalls, 7); // 4 files and 3 folders
    EXPECT_EQ(engine.CountFiles(dir / "b"), 3);
    // The total adds up over calls: 4 for the whole tree plus 3 for "b" (c, d/.hidden and d/e).
    EXPECT_EQ(engine.TotalFiles, 7);
    // A missing folder returns 0 just as an empty one would; only FailedItems tells the two apart.
    EXPECT_EQ(engine.CountFiles(dir / "missing"), 0);
    EXPECT_EQ(engine.FailedItems, 1);
}

TEST(TreeCopy, CopiesWithAndWithoutOverwrite)
{
    TempDir dir;
    const fs::path src = dir / "src", dst = dir / "dst";
    writeFile(src / "a.txt", "new a", kBaseTimeNs);
    writeFile(src / "sub/b.txt", "new b", kBaseTimeNs + 100);
    fs::create_directories(src / "empty");
    writeFile(dst / "a.txt", "old a");
    // Read-only, so that the later pass with overwrite has to get past the attribute and not
    // merely open the file for writing.
    fs::permissions(dst / "a.txt", fs::perms::owner_read);

    SyncEngine engine;
    int hookCalls = 0;
    engine.setHook([&] { ++hookCalls; });
    EXPECT_EQ(engine.CopyTree(src, dst, false), Outcome::Complete);
    EXPECT_GE(hookCalls, 4); // every entry, also a skipped file
    EXPECT_EQ(engine.ProcessedFiles, 2);
    // Only sub/b.txt was written: a.txt already existed, so it counts as processed but not as
    // updated.
    EXPECT_EQ(engine.UpdatedFiles, 1);
    EXPECT_EQ(readFile(dst / "a.txt"), "old a"); // an existing target stays
    EXPECT_EQ(readFile(dst / "sub/b.txt"), "new b");
    EXPECT_EQ(FileTimeOf(dst / "sub/b.txt"), fileTime(kBaseTimeNs + 100));
    EXPECT_TRUE(fs::is_directory(dst / "empty"));

    // Without this reset UpdatedFiles would go on from 1, and the second pass would show 3 instead
    // of 2.
    engine.reset();
    EXPECT_EQ(engine.CopyTree(src, dst, true), Outcome::Complete);
    EXPECT_EQ(engine.UpdatedFiles, 2);
    EXPECT_EQ(readFile(dst / "a.txt"), "new a"); // read-only target replaced
    EXPECT_EQ(engine.FailedItems, 0);
    EXPECT_FALSE(hasTempFile(dst));

    // Nothing to copy: no target made.
    fs::create_directories(dir / "nothing");
    EXPECT_EQ(engine.CopyTree(dir / "nothing", dir / "out", true), Outcome::NothingThere);
    EXPECT_FALSE(fs::exists(dir / "out"));
    // An absent source is a failure, unlike the empty one above, and raises FailedItems from 0 to
    // 1.
    EXPECT_EQ(engine.CopyTree(dir / "missing", dir / "out", true), Outcome::WithFailures);
    EXPECT_EQ(engine.FailedItems, 1);
}

// A folder in the backup that is a link (a draft subfolder once kept behind one) is replaced by a real folder:
// the copy never writes into what the link points to.
TEST(TreeCopy, LinksInTheTargetAreReplacedNotWrittenThrough)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege the Windows test run does not have";
#else
    TempDir dir;
    const fs::path src = dir / "src", dst = dir / "dst", outside = dir / "outside";
    writeFile(src / "sub/clip.txt", "new clip");
    writeFile(src / "file.txt", "file");
    writeFile(outside / "clip.txt", "someone else's");
    fs::create_directories(dst);
    // The link leads to a folder holding a file with the same name as one in the source, so a
    // write through it would change outside/clip.txt and be noticed.
    fs::create_directory_symlink(outside, dst / "sub");
    fs::create_symlink(outside / "clip.txt", dst / "file.txt");
    // Both rounds share one target. The folder link must already be gone after the round without
    // overwrite; the file link is judged only after the round with it.
    for (const bool overwrite : {false, true}) {
        SyncEngine engine;
        EXPECT_EQ(engine.CopyTree(src, dst, overwrite), Outcome::Complete);
        EXPECT_FALSE(fs::is_symlink(dst / "sub"));
        EXPECT_EQ(readFile(dst / "sub/clip.txt"), "new clip");
        EXPECT_EQ(readFile(outside / "clip.txt"), "someone else's");
    }
    // With overwrite the link in a file's place is replaced as an entry too.
    EXPECT_FALSE(fs::is_symlink(dst / "file.txt"));
    EXPECT_EQ(readFile(dst / "file.txt"), "file");
#endif
}

// The outcome tells a move whether every file arrived.
TEST(TreeCopy, OutcomeSaysWhetherTheCopyIsWhole)
{
    TempDir dir;
    const fs::path src = dir / "src", dst = dir / "dst";
    // The remainder spreads 20 files over d0, d1 and d2: f0 lands in d0, f4 in d1. The steps below
    // rely on d0/f0 and on the folder d1.
    for (int i = 0; i < 20; ++i)
        writeFile(src / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)), std::string(100, 'x'));

    SyncEngine engine;
    engine.StopRequested = true; // asked before the copy began: nothing happens, and the stop stays asked
    EXPECT_EQ(engine.CopyTree(src, dst, true), Outcome::Stopped);
    EXPECT_FALSE(fs::exists(dst));
    EXPECT_TRUE(engine.StopRequested);

    engine.reset();
    int entries = 0;
    engine.setHook([&] {
        // The eighth call falls inside a tree of 20 files and 3 folders, so the copy is sure to
        // end with files still missing.
        if (++entries == 8)
            engine.StopRequested = true;
    });
    EXPECT_EQ(engine.CopyTree(src, dst, true), Outcome::Stopped);
    EXPECT_LT(engine.UpdatedFiles, 20);
    // The stop is still asked for, so the check ends as Stopped too and gives no verdict on the
    // half-made copy.
    EXPECT_EQ(engine.CheckTreeCopy(src, dst).outcome, Outcome::Stopped);

    engine.reset();
    engine.setHook({});
    const auto partial = engine.CheckTreeCopy(src, dst);
    EXPECT_EQ(partial.outcome, Outcome::WithFailures);
    EXPECT_EQ(partial.reason, "副本中没有它");

    // Without overwrite the second run keeps what the stopped one left and fills the gaps; that is
    // enough for a whole copy.
    EXPECT_EQ(engine.CopyTree(src, dst, false), Outcome::Complete);
    EXPECT_EQ(engine.CheckTreeCopy(src, dst).outcome, Outcome::Complete);
#ifndef _WIN32
    // A named pipe is neither file nor folder. It has to be reported, not read, since opening a
    // pipe for reading normally waits for a writer. It is removed afterwards so that the rows
    // below start from a source that can be copied whole.
    ASSERT_EQ(::mkfifo((src / "d1/pipe").c_str(), 0644), 0);
    EXPECT_EQ(engine.CopyTree(src, dst, false), Outcome::WithFailures);
    EXPECT_EQ(engine.CheckTreeCopy(src, dst).reason, "不是普通文件，未复制");
    fs::remove(src / "d1/pipe");
#endif

    // Every difference the check must see before a source may go.
    struct Row
    {
        const char* name;
        // Run after a complete copy, so the difference it makes is the only one the check can
        // find.
        std::function<void()> change;
        const char* reason;
    };
    const std::vector<Row> rows = {
        {"another size", [&] { writeFile(dst / "d0/f0", "short"); }, "副本大小不同"},
        {"another time", [&] { setWriteTime(dst / "d0/f0", kBaseTimeNs + 1'000'000); }, "副本修改时间不同"},
        {"a folder for a file", [&] { fs::remove(dst / "d0/f0"); fs::create_directory(dst / "d0/f0"); },
         "副本的类型不同"},
        {"an empty folder missing", [&] { fs::create_directories(src / "empty"); }, "副本中没有它"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code error;
        // Each row starts from no target and from a source without the folder "empty" that the
        // last row adds. remove_all on a path that is not there is no error, so the first round
        // passes here as well.
        fs::remove_all(dst, error);
        fs::remove_all(src / "empty", error);
        ASSERT_EQ(engine.CopyTree(src, dst, true), Outcome::Complete);
        row.change();
        const auto check = engine.CheckTreeCopy(src, dst);
        EXPECT_EQ(check.outcome, Outcome::WithFailures);
        EXPECT_EQ(check.reason, row.reason);
    }
}

TEST(TreeCopy, CountEndsAtAStopAndCopiesOneFile)
{
    TempDir dir;
    for (int i = 0; i < 30; ++i)
        writeFile(dir / "tree" / ("d" + std::to_string(i % 4)) / ("f" + std::to_string(i)), "x");
    SyncEngine engine;
    int entries = 0;
    engine.setHook([&] {
        if (++entries == 5)
            engine.StopRequested = true;
    });
    // A stopped count returns less than the full number, so a caller has to look at StopRequested
    // before relying on it.
    EXPECT_LT(engine.CountFiles(dir / "tree"), 30);
    EXPECT_TRUE(engine.StopRequested); // never lost by the count

    engine.reset();
    engine.setHook({});
    writeFile(dir / "a.mp4", "clip", kBaseTimeNs);
    using FileCopy = SyncEngine::FileCopy;
    // bak/media does not exist yet: the single-file copy makes the folders above its target.
    EXPECT_EQ(engine.CopyOneFile(dir / "a.mp4", dir / "bak/media/A1.mp4", false), FileCopy::Copied);
    writeFile(dir / "a.mp4", "clip 2", kBaseTimeNs + 5);
    // Skipped depends on the target being there, not on a comparison: the source now has other
    // bytes and a later time, and is still not copied.
    EXPECT_EQ(engine.CopyOneFile(dir / "a.mp4", dir / "bak/media/A1.mp4", false), FileCopy::Skipped);
    EXPECT_EQ(readFile(dir / "bak/media/A1.mp4"), "clip");
    EXPECT_EQ(engine.CopyOneFile(dir / "a.mp4", dir / "bak/media/A1.mp4", true), FileCopy::Copied);
    EXPECT_EQ(readFile(dir / "bak/media/A1.mp4"), "clip 2");
    EXPECT_EQ(engine.CopyOneFile(dir / "gone.mp4", dir / "bak/media/A2.mp4", true), FileCopy::Failed);
    // Each of the four calls counts as processed, including the skipped and the failed one: 2
    // copied + 1 skipped + 1 failed.
    EXPECT_EQ(engine.ProcessedFiles, 4);
    EXPECT_EQ(engine.UpdatedFiles, 2);
    EXPECT_EQ(engine.FailedItems, 1);
}
