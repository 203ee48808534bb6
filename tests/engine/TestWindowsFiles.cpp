// Windows-only behaviour of the engine: read-only, hidden and system attributes, drive-letter and backslash
// paths, and names outside ASCII. Runs in the Windows leg (under Wine); skipped on other platforms.
#include "TreeFixture.h"
#include "transfer/SyncEngine.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace vantor::transfer;
using namespace vantor::test;

namespace {

// FILE_ATTRIBUTE_* values, spelled out so that the tests also compile where <windows.h> is missing.
constexpr std::uint32_t kReadOnly = 0x1, kHidden = 0x2, kSystem = 0x4;
constexpr std::uint32_t kProtected = kReadOnly | kHidden | kSystem;

#ifdef _WIN32
#define WINDOWS_ONLY() ((void)0)

std::uint32_t attributesOf(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
}

void setAttributes(const fs::path& path, std::uint32_t attributes)
{
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL)) << path;
}
#else
#define WINDOWS_ONLY() GTEST_SKIP() << "Windows file attributes"

std::uint32_t attributesOf(const fs::path&)
{
    return 0;
}

void setAttributes(const fs::path&, std::uint32_t) {}
#endif

std::string attributeText(std::uint32_t attributes)
{
    std::string text;
    text += attributes & kReadOnly ? 'R' : '-';
    text += attributes & kHidden ? 'H' : '-';
    text += attributes & kSystem ? 'S' : '-';
    return text;
}

// A file with its bytes, last-write time and attributes (set last: a hidden or read-only file refuses to be
// rewritten).
void writeFileWith(const fs::path& path, const std::string& bytes, std::int64_t ns, std::uint32_t attributes)
{
    writeFile(path, bytes, ns);
    if (attributes)
        setAttributes(path, attributes);
}

// The path as Windows users type it: drive letter, backslashes only (optionally with a trailing one).
fs::path backslashed(const fs::path& path, const char* trailing = "")
{
    auto text = path.native();
    std::replace(text.begin(), text.end(), fs::path::value_type('/'), fs::path::value_type('\\'));
    for (const char* c = trailing; *c; ++c)
        text.push_back(fs::path::value_type(*c));
    return fs::path(text);
}

fs::path forwardSlashed(const fs::path& path, const char* trailing = "")
{
    auto text = path.native();
    std::replace(text.begin(), text.end(), fs::path::value_type('\\'), fs::path::value_type('/'));
    for (const char* c = trailing; *c; ++c)
        text.push_back(fs::path::value_type(*c));
    return fs::path(text);
}

std::string utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

std::string failureText(const SyncEngine& engine)
{
    std::string text;
    for (const auto& f : engine.failures())
        text += f.action + " " + f.path.string() + ": " + f.reason + "\n";
    return text;
}

void mirror(SyncEngine& engine, const fs::path& src, const fs::path& dst)
{
    engine.reset();
    engine.SrcRoot = src;
    engine.DstRoot = dst;
    engine.FolderSync();
}

// The attributes that matter here must stick on the test's own files, or nothing below can be shown. Wine keeps
// hidden and system in an extended attribute of the host file system; without one the tests are skipped there.
bool attributesStick(const fs::path& dir)
{
    const fs::path probe = dir / "probe.txt";
    writeFileWith(probe, "p", kBaseTimeNs, kProtected);
    const auto got = attributesOf(probe) & kProtected;
    setAttributes(probe, 0);
    fs::remove(probe);
    if (got == kProtected)
        return true;
    EXPECT_TRUE(runningUnderWine()) << "read-only, hidden and system not kept: " << attributeText(got);
    return false;
}

#define REQUIRE_ATTRIBUTES(dir)                                                                                    \
    if (!attributesStick(dir))                                                                                     \
    GTEST_SKIP() << "Wine without extended attributes on this file system: hidden and system are not kept"

} // namespace

TEST(WindowsFiles, MirrorCopiesProtectedFilesWithTheirAttributesAndExactTimes)
{
    WINDOWS_ONLY();
    TempDir dir;
    REQUIRE_ATTRIBUTES(dir.path());
    const fs::path src = dir / "src", dst = dir / "dst";
    struct Row
    {
        const char* rel;
        std::uint32_t attributes;
    };
    const Row rows[] = {
        {"plain.txt", 0},
        {"ro.txt", kReadOnly},
        {"hidden.txt", kHidden},
        {"system.txt", kSystem},
        {"sub/all.txt", kProtected},
        {"sub/deeper/ro-hidden.bin", kReadOnly | kHidden},
    };
    std::int64_t time = kBaseTimeNs;
    for (const auto& row : rows)
        writeFileWith(src / row.rel, std::string("bytes of ") + row.rel, time += 1'234'500, row.attributes);

    SyncEngine engine;
    mirror(engine, src, dst);
    EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
    EXPECT_EQ(engine.UpdatedFiles, static_cast<std::int64_t>(std::size(rows)));
    EXPECT_FALSE(hasTempFile(dst));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rel);
        EXPECT_EQ(attributeText(attributesOf(dst / row.rel)), attributeText(row.attributes));
        EXPECT_EQ(writeTimeNs(dst / row.rel), writeTimeNs(src / row.rel)); // 100 ns steps, no rounding
        EXPECT_EQ(FileTimeOf(dst / row.rel), writeTimeNs(src / row.rel));
        EXPECT_EQ(FileSizeOf(dst / row.rel), FileSizeOf(src / row.rel));
        EXPECT_EQ(readFile(dst / row.rel), readFile(src / row.rel));
    }

    // The copies compare equal to their sources: a second run copies nothing.
    mirror(engine, src, dst);
    EXPECT_EQ(engine.UpdatedFiles, 0);
    EXPECT_EQ(engine.ProcessedFiles, static_cast<std::int64_t>(std::size(rows)));
    EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
}

TEST(WindowsFiles, StaleProtectedTargetIsReplaced)
{
    WINDOWS_ONLY();
    TempDir dir;
    REQUIRE_ATTRIBUTES(dir.path());
    const std::uint32_t targetAttributes[] = {kReadOnly, kHidden, kSystem, kReadOnly | kHidden};
    const std::uint32_t sourceAttributes[] = {0, kHidden};
    int round = 0;
    for (const auto target : targetAttributes) {
        for (const auto source : sourceAttributes) {
            for (const bool singleFile : {false, true}) {
                SCOPED_TRACE("target " + attributeText(target) + ", source " + attributeText(source) +
                             (singleFile ? ", FileSyncProc2" : ", FolderSync"));
                const fs::path src = dir / ("src" + std::to_string(round)), dst = dir / ("dst" + std::to_string(round));
                ++round;
                writeFileWith(src / "sub/f.txt", "fresh bytes", kBaseTimeNs + 500, source);
                // Windows refuses to replace a read-only file (Wine's MoveFileExW does not: only Windows shows that).
                writeFileWith(dst / "sub/f.txt", "old", kBaseTimeNs, target);

                SyncEngine engine;
                if (singleFile)
                    engine.FileSyncProc2(src / "sub/f.txt", dst / "sub/f.txt");
                else
                    mirror(engine, src, dst);
                EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
                EXPECT_EQ(engine.UpdatedFiles, 1);
                EXPECT_EQ(readFile(dst / "sub/f.txt"), "fresh bytes");
                EXPECT_EQ(writeTimeNs(dst / "sub/f.txt"), kBaseTimeNs + 500);
                EXPECT_EQ(attributeText(attributesOf(dst / "sub/f.txt")), attributeText(source));
                EXPECT_FALSE(hasTempFile(dst));
            }
        }
    }
}

TEST(WindowsFiles, StalePassDeletesProtectedFilesAndFolders)
{
    WINDOWS_ONLY();
    TempDir dir;
    REQUIRE_ATTRIBUTES(dir.path());
    const fs::path src = dir / "src", dst = dir / "dst";
    writeFile(src / "keep.txt", "k");
    writeFile(dst / "keep.txt", "k");
    writeFileWith(dst / "ro.txt", "x", kBaseTimeNs, kReadOnly);
    writeFileWith(dst / "hidden.txt", "x", kBaseTimeNs, kHidden);
    writeFileWith(dst / "system-ro.txt", "x", kBaseTimeNs, kSystem | kReadOnly);
    writeFileWith(dst / "old/ro.txt", "x", kBaseTimeNs, kReadOnly);
    writeFileWith(dst / "old/deep/all.txt", "x", kBaseTimeNs, kProtected);
    // A protected folder, too (Windows refuses to remove a read-only folder; Wine ignores read-only on folders).
    setAttributes(dst / "old/deep", kReadOnly | kHidden);
    writeFileWith(dst / "folder-in-source/ro.txt", "x", kBaseTimeNs, kReadOnly); // a folder where the source has one
    fs::create_directories(src / "folder-in-source");

    SyncEngine engine;
    mirror(engine, src, dst);
    EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
    EXPECT_EQ(engine.DeletedItems, 5); // four files and the folder "old"
    EXPECT_EQ(snapshot(dst), snapshot(src));
}

TEST(WindowsFiles, DeleteTreeKeepsReadOnlyFilesDeleteFolderRemovesAll)
{
    WINDOWS_ONLY();
    TempDir dir;
    REQUIRE_ATTRIBUTES(dir.path());
    const fs::path tree = dir / "tree";
    writeFileWith(tree / "ro.txt", "x", kBaseTimeNs, kReadOnly);
    writeFileWith(tree / "hidden.txt", "x", kBaseTimeNs, kHidden);
    writeFileWith(tree / "system.txt", "x", kBaseTimeNs, kSystem);
    writeFile(tree / "plain.txt", "x");
    writeFileWith(tree / "sub/hidden.txt", "x", kBaseTimeNs, kHidden);
    writeFileWith(tree / "kept/deep/ro-hidden.txt", "x", kBaseTimeNs, kReadOnly | kHidden);

    DeleteTree(backslashed(tree, "\\"));
    const Snapshot left = snapshot(tree);
    std::vector<std::string> names;
    for (const auto& [rel, entry] : left)
        names.push_back(rel);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "kept/deep", "kept/deep/ro-hidden.txt", "ro.txt"}));

    std::error_code error;
    setAttributes(tree / "kept", kReadOnly | kHidden);
    EXPECT_TRUE(DeleteFolder(backslashed(tree, "\\"), error)) << error.message();
    EXPECT_EQ(IsFileOrDir(tree), 0);
}

TEST(WindowsFiles, DriveLetterAndBackslashRoots)
{
    WINDOWS_ONLY();
    TempDir dir;
    const auto native = backslashed(dir.path()).native();
    ASSERT_GE(native.size(), 3u);
    ASSERT_EQ(native.substr(1, 2), fs::path(":\\").native()) << "an absolute path with a drive letter";

    struct Row
    {
        const char* name;
        fs::path (*form)(const fs::path&, const char*);
        const char* trailing;
    };
    const Row rows[] = {
        {"backslashes", backslashed, ""},
        {"trailing backslash", backslashed, "\\"},
        {"forward slashes, trailing slash", forwardSlashed, "/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path base = dir / row.name;
        const fs::path src = row.form(base / "src", row.trailing), dst = row.form(base / "dst", row.trailing);
        writeFile(base / "src/a.txt", "a", kBaseTimeNs + 100);
        writeFile(base / "src/one/b.txt", "bb", kBaseTimeNs + 200);
        writeFile(base / "src/one/two/c.txt", "ccc", kBaseTimeNs + 300);
        writeFile(base / "dst/stale.txt", "s");
        writeFile(base / "dst/one/stale/x.txt", "s");

        EXPECT_EQ(IsFileOrDir(src), 1);
        EXPECT_EQ(IsFileOrDir(row.form(base / "src/one/b.txt", "")), 2);
        EXPECT_EQ(FileSizeOf(row.form(base / "src/one/b.txt", "")), 2);
        EXPECT_EQ(FileTimeOf(row.form(base / "src/one/two/c.txt", "")), kBaseTimeNs + 300);

        SyncEngine engine;
        EXPECT_EQ(engine.CountFiles(src), 3);
        mirror(engine, src, dst);
        EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
        EXPECT_EQ(engine.UpdatedFiles, 3);
        EXPECT_EQ(engine.DeletedItems, 2);
        EXPECT_EQ(snapshot(base / "dst"), snapshot(base / "src"));

        engine.reset();
        const fs::path copy = row.form(base / "copy/made/here", row.trailing);
        EXPECT_TRUE(engine.CopyTree(src, copy, false));
        EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
        EXPECT_EQ(snapshot(base / "copy/made/here"), snapshot(base / "src"));

        engine.reset();
        writeFile(base / "src/a.txt", "changed", kBaseTimeNs + 400);
        engine.FileSyncProc2(row.form(base / "src/a.txt", ""), row.form(base / "dst/a.txt", ""));
        EXPECT_EQ(engine.UpdatedFiles, 1);
        EXPECT_EQ(readFile(base / "dst/a.txt"), "changed");

        const fs::path made = row.form(base / "made/x/y", row.trailing);
        EXPECT_TRUE(ForceFolder(made));
        EXPECT_EQ(IsFileOrDir(made), 1);
        std::error_code error;
        EXPECT_TRUE(DeleteFolder(row.form(base / "made", row.trailing), error)) << error.message();
        EXPECT_EQ(IsFileOrDir(base / "made"), 0);
    }

    // The root of the drive itself.
    const std::wstring drive(native.begin(), native.begin() + 3);
    EXPECT_EQ(IsFileOrDir(fs::path(drive)), 1);
    EXPECT_EQ(FileSizeOf(fs::path(drive)), -1);
    EXPECT_TRUE(ForceFolder(fs::path(drive)));
}

TEST(WindowsFiles, AddAndDropSlashWithBackslashesAndDriveRoots)
{
    WINDOWS_ONLY();
    struct Row
    {
        std::wstring input, added, dropped;
    };
    const Row rows[] = {
        {L"C:", L"C:\\", L"C:"},
        {L"C:\\", L"C:\\", L"C:"},
        {L" D:/ ", L"D:/", L"D:"},
        {L"C:\\草稿", L"C:\\草稿\\", L"C:\\草稿"},
        {L"C:\\草稿\\\t", L"C:\\草稿\\", L"C:\\草稿"},
        {L"C:\\a\\\\", L"C:\\a\\\\", L"C:\\a\\"}, // one separator at most
        {L"C:\\a/", L"C:\\a/", L"C:\\a"},
        {L"\\\\server\\share", L"\\\\server\\share\\", L"\\\\server\\share"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AddSlash(row.input), row.added) << fs::path(row.input);
        EXPECT_EQ(DropSlash(row.input), row.dropped) << fs::path(row.input);
    }
    EXPECT_EQ(AddSlash(std::string("C:")), "C:\\");
    EXPECT_EQ(DropSlash(std::string("C:\\")), "C:");
}

TEST(WindowsFiles, ChineseNamesAreMirroredCopiedAndCounted)
{
    WINDOWS_ONLY();
    TempDir dir;
    const fs::path src = dir / u8"源 草稿", dst = dir / u8"目标";
    const char8_t* files[] = {u8"草稿/素材 一.mp4", u8"草稿/子目录/字幕.srt", u8"草稿/封面.jpg"};
    std::int64_t time = kBaseTimeNs;
    for (const auto* rel : files)
        writeFile(src / rel, "bytes of " + utf8(rel), time += 100);
    writeFile(dst / u8"旧草稿/旧.txt", "stale");
    writeFile(dst / u8"草稿/多余.txt", "stale");

    SyncEngine engine;
    EXPECT_EQ(engine.CountFiles(src), 3);
    mirror(engine, backslashed(src, "\\"), backslashed(dst));
    EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
    EXPECT_EQ(engine.UpdatedFiles, 3);
    EXPECT_EQ(engine.DeletedItems, 2);
    EXPECT_EQ(snapshot(dst), snapshot(src));
    EXPECT_EQ(FileSizeOf(dst / files[0]), static_cast<std::int64_t>(("bytes of " + utf8(files[0])).size()));
    EXPECT_EQ(FileTimeOf(dst / files[0]), kBaseTimeNs + 100);
    // The status line is UTF-8: the last file copied, under the source root.
    const std::string status = engine.StatusText();
    EXPECT_NE(status.find(utf8(u8"源 草稿")), std::string::npos) << status;

    mirror(engine, src, dst);
    EXPECT_EQ(engine.UpdatedFiles, 0);

    engine.reset();
    EXPECT_TRUE(engine.CopyTree(src / u8"草稿", dir / u8"副本", false));
    EXPECT_EQ(engine.UpdatedFiles, 3);
    EXPECT_EQ(engine.CountFiles(dir / u8"副本"), 3);
    EXPECT_EQ(readFile(dir / u8"副本/素材 一.mp4"), "bytes of " + utf8(files[0]));
}

TEST(WindowsFiles, CopyTreeKeepsOrReplacesProtectedTargets)
{
    WINDOWS_ONLY();
    TempDir dir;
    REQUIRE_ATTRIBUTES(dir.path());
    const fs::path src = dir / "src", dst = dir / "dst";
    const std::uint32_t targetAttributes[] = {kReadOnly, kHidden, kReadOnly | kSystem};
    for (const auto attributes : targetAttributes) {
        const auto name = "target-" + attributeText(attributes) + ".txt";
        writeFile(src / "a" / name, "new", kBaseTimeNs + 700);
        writeFileWith(dst / "a" / name, "older", kBaseTimeNs, attributes);
    }
    writeFileWith(src / "a/source-ro-hidden.txt", "s", kBaseTimeNs + 900, kReadOnly | kHidden);

    SyncEngine engine;
    EXPECT_TRUE(engine.CopyTree(src, dst, false));
    EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
    EXPECT_EQ(engine.UpdatedFiles, 1); // only the file the target lacked
    EXPECT_EQ(attributeText(attributesOf(dst / "a/source-ro-hidden.txt")), attributeText(kReadOnly | kHidden));
    EXPECT_EQ(writeTimeNs(dst / "a/source-ro-hidden.txt"), kBaseTimeNs + 900);
    for (const auto attributes : targetAttributes) {
        const auto name = "target-" + attributeText(attributes) + ".txt";
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(dst / "a" / name), "older");
        EXPECT_EQ(writeTimeNs(dst / "a" / name), kBaseTimeNs);
        EXPECT_EQ(attributeText(attributesOf(dst / "a" / name)), attributeText(attributes));
    }

    engine.reset();
    EXPECT_TRUE(engine.CopyTree(src, dst, true));
    EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
    EXPECT_EQ(engine.UpdatedFiles, 4);
    EXPECT_FALSE(hasTempFile(dst));
    for (const auto attributes : targetAttributes) {
        const auto name = "target-" + attributeText(attributes) + ".txt";
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(dst / "a" / name), "new");
        EXPECT_EQ(writeTimeNs(dst / "a" / name), kBaseTimeNs + 700);
        EXPECT_EQ(attributeText(attributesOf(dst / "a" / name)), attributeText(0));
    }
}
