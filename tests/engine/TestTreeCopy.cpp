#include "TreeFixture.h"
#include "transfer/SyncEngine.h"

using namespace vantor::transfer;
using namespace vantor::test;

TEST(TreeCopy, CountFilesAddsToTheTotal)
{
    TempDir dir;
    for (const char* rel : {"a", "b/c", "b/d/.hidden", "b/d/e"})
        writeFile(dir / rel, "x");
    fs::create_directories(dir / "empty");
    SyncEngine engine;
    int hookCalls = 0; // a window polls during a long count: the hook runs after every entry
    engine.setHook([&] { ++hookCalls; });
    EXPECT_EQ(engine.CountFiles(dir.path()), 4);
    EXPECT_GE(hookCalls, 7); // 4 files and 3 folders
    EXPECT_EQ(engine.CountFiles(dir / "b"), 3);
    EXPECT_EQ(engine.TotalFiles, 7);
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
    fs::permissions(dst / "a.txt", fs::perms::owner_read);

    SyncEngine engine;
    int hookCalls = 0;
    engine.setHook([&] { ++hookCalls; });
    EXPECT_EQ(engine.CopyTree(src, dst, false), Outcome::Complete);
    EXPECT_GE(hookCalls, 4); // every entry, also a skipped file
    EXPECT_EQ(engine.ProcessedFiles, 2);
    EXPECT_EQ(engine.UpdatedFiles, 1);
    EXPECT_EQ(readFile(dst / "a.txt"), "old a"); // an existing target stays
    EXPECT_EQ(readFile(dst / "sub/b.txt"), "new b");
    EXPECT_EQ(FileTimeOf(dst / "sub/b.txt"), kBaseTimeNs + 100);
    EXPECT_TRUE(fs::is_directory(dst / "empty"));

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
    EXPECT_EQ(engine.CopyTree(dir / "missing", dir / "out", true), Outcome::WithFailures);
    EXPECT_EQ(engine.FailedItems, 1);
}
