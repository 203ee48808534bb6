// The mirror against `rsync -a --delete` on seeded random trees: apart from Vantor's own rules (no folder without
// files is made; no name contains "media" here) both must leave the same files, bytes and times.
#include "TreeFixture.h"
#include "transfer/SyncEngine.h"

#include <cstdlib>
#include <set>
#include <vector>

using namespace vantor::transfer;
using namespace vantor::test;

namespace {

struct TreeMaker
{
    std::mt19937 random;
    explicit TreeMaker(unsigned seed) : random(seed) {}
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    std::string bytes(int size)
    {
        std::string text(static_cast<std::size_t>(size), '\0');
        for (auto& c : text)
            c = static_cast<char>(pick(256));
        return text;
    }
    std::string name()
    {
        static const char* const parts[] = {"a", "b", "clip", "draft", ".hidden", "素材", "x y", "z"};
        return std::string(parts[pick(8)]) + std::to_string(pick(40));
    }

    // Fills `src` and a target that differs from it in every way the mirror must handle.
    void make(const fs::path& src, const fs::path& dst)
    {
        std::vector<fs::path> folders{""};
        for (int i = 0; i < 12; ++i)
            folders.push_back(folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))] / name());
        for (const auto& folder : folders)
            fs::create_directories(src / folder); // some stay empty
        for (int i = 0; i < 60; ++i) {
            const auto rel = folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))] / name();
            if (fs::is_directory(src / rel))
                continue;
            const auto content = bytes(pick(5000));
            const std::int64_t time = kBaseTimeNs + pick(1000) * 1'000'000'000ll + pick(10) * 100;
            writeFile(src / rel, content, time);
            switch (pick(6)) {
            case 0: break;                                                       // new in the target
            case 1: writeFile(dst / rel, content, time); break;                  // up to date
            case 2: writeFile(dst / rel, content + "+", time); break;            // size differs
            case 3: writeFile(dst / rel, content, time - 2'000'000'000); break;  // time shifted by 2 s
            case 4: writeFile(dst / rel, bytes(static_cast<int>(content.size())), time); break; // same size+time
            default: writeFile(dst / rel, content, time + 3'000'000'000); break;
            }
        }
        for (int i = 0; i < 15; ++i) // stale files and folders
            writeFile(dst / folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))] / ("stale" + name()) /
                          (pick(2) ? name() : ""),
                      bytes(pick(300)));
    }
};

[[maybe_unused]] Snapshot filesOnly(Snapshot snap)
{
    std::erase_if(snap, [](const auto& item) { return item.second.kind == 'd'; });
    return snap;
}

} // namespace

TEST(MirrorDifferential, MatchesRsyncOnRandomTrees)
{
#ifdef _WIN32
    GTEST_SKIP() << "rsync is a POSIX tool";
#else
    if (std::system("rsync --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsync is not installed";
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempDir dir;
        const fs::path src = dir / "src", ours = dir / "ours", theirs = dir / "theirs";
        TreeMaker(seed).make(src, ours);
        { // the same target again for rsync
            TempDir scratch;
            TreeMaker(seed).make(scratch / "src", theirs);
        }
        const std::string command = "rsync -a --delete '" + src.string() + "/' '" + theirs.string() + "/'";
        ASSERT_EQ(std::system(command.c_str()), 0);

        SyncEngine engine;
        engine.SrcRoot = src;
        engine.DstRoot = ours;
        engine.FolderSync();
        EXPECT_EQ(engine.FailedItems, 0);
        const auto result = snapshot(ours);
        EXPECT_EQ(filesOnly(result), filesOnly(snapshot(theirs)));
        // Every folder made holds a file somewhere below it.
        for (const auto& [rel, entry] : result) {
            if (entry.kind != 'd')
                continue;
            const auto prefix = rel + "/";
            EXPECT_TRUE(std::any_of(result.begin(), result.end(), [&](const auto& item) {
                return item.second.kind == 'f' && item.first.rfind(prefix, 0) == 0;
            })) << rel;
        }
        EXPECT_EQ(engine.ProcessedFiles, static_cast<std::int64_t>(filesOnly(snapshot(src)).size()));

        engine.reset();
        engine.FolderSync();
        EXPECT_EQ(engine.UpdatedFiles, 0);
        EXPECT_EQ(engine.DeletedItems, 0);
        EXPECT_EQ(snapshot(ours), result);
    }
#endif
}
