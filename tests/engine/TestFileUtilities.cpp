/*
 * Checks the engine's path text helpers, its queries about single paths, its deletions and the
 * wording of its error messages. The tests that touch the disk work inside their own TempDir on
 * real files, folders and links, so none depends on another having run. Within a test the order
 * matters: the deletion steps act on what earlier steps left. Calls that take an error_code are
 * judged by return value and error together, since a false result does not by itself mean a
 * failure.
 */
#include "TreeFixture.h"
#include "platform/FileSystem.h"
#include "transfer/SyncEngine.h"

using namespace vantor::transfer;
using namespace vantor::test;
namespace platform = vantor::platform;

TEST(FileUtilities, AddAndDropSlash)
{
    // preferred_separator is a wchar_t on Windows, hence the cast. A slash that is added is the
    // platform's own, while one already there may be of either kind and stays as it is.
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    struct Row
    {
        std::string input, added, dropped;
    };
    // Blanks at both ends go first: " a/b \r\n" becomes "a/b" and only then gains or loses a
    // slash. Text that is empty after that gains none, as a lone slash would name the root.
    const Row rows[] = {
        {"", "", ""},
        {"  \t", "", ""},
        {"a", "a" + sep, "a"},
        {" a/b \r\n", "a/b" + sep, "a/b"},
        {"a/", "a/", "a"},
        {"a\\", "a\\", "a"},
        {"a//", "a//", "a/"}, // one separator at most
        {"/", "/", ""},
        {"草稿/", "草稿/", "草稿"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AddSlash(row.input), row.added) << '"' << row.input << '"';
        EXPECT_EQ(DropSlash(row.input), row.dropped) << '"' << row.input << '"';
    }
    // The trailing blank has to go before the backslash, which is not the last character until
    // then.
    EXPECT_EQ(DropSlash(std::wstring(L" C:\\x\\ ")), L"C:\\x");
}

TEST(FileUtilities, QueriesOnFilesFoldersAndNothing)
{
    TempDir dir;
    writeFile(dir / "f.bin", "12345", kBaseTimeNs);
    fs::create_directories(dir / "d");
    const fs::path missing = dir / "missing";
    EXPECT_EQ(IsFileOrDir(dir / "f.bin"), 2);
    EXPECT_EQ(IsFileOrDir(dir / "d"), 1);
    EXPECT_EQ(IsFileOrDir((dir / "d").string() + "/"), 1);
    EXPECT_EQ(IsFileOrDir(missing), 0);
    EXPECT_EQ(IsFileOrDir(""), 0);
    EXPECT_EQ(FileSizeOf(dir / "f.bin"), 5);
    EXPECT_EQ(FileSizeOf(dir / "d"), -1);
    EXPECT_EQ(FileSizeOf(missing), -1);
    EXPECT_EQ(FileTimeOf(dir / "f.bin"), fileTime(kBaseTimeNs));
    // A folder does have a time on disk, but the result is the same empty value as for a missing
    // path, so a caller cannot tell the two apart by it.
    EXPECT_EQ(FileTimeOf(dir / "d"), vantor::platform::FileTime{});
    EXPECT_EQ(FileTimeOf(missing), vantor::platform::FileTime{});

    EXPECT_FALSE(ForceFolder(""));
    EXPECT_TRUE(ForceFolder(dir / "d"));
    EXPECT_TRUE(ForceFolder(dir / "x/y/z"));
    EXPECT_TRUE(fs::is_directory(dir / "x/y/z"));
    EXPECT_FALSE(ForceFolder(dir / "f.bin/sub")); // a file is in the way
}

TEST(FileUtilities, DeleteFolderAndDeleteTree)
{
    TempDir dir;
    writeFile(dir / "a/ro.txt", "r");
    writeFile(dir / "a/rw.txt", "w");
    writeFile(dir / "a/sub/rw.txt", "w");
    // On POSIX the mode of a file does not stop its deletion, the mode of its folder does; keeping
    // this file is therefore DeleteTree's own rule.
    fs::permissions(dir / "a/ro.txt", fs::perms::owner_read);
    fs::create_directories(dir / "a/empty");

    // DeleteTree keeps read-only files and the folders that hold them, and says so.
    std::error_code kept;
    EXPECT_FALSE(DeleteTree(dir / "a", kept));
    EXPECT_EQ(kept, readOnlyKeptError());
    EXPECT_TRUE(fs::exists(dir / "a/ro.txt"));
    EXPECT_FALSE(fs::exists(dir / "a/rw.txt"));
    EXPECT_FALSE(fs::exists(dir / "a/sub"));
    EXPECT_FALSE(fs::exists(dir / "a/empty"));

    // DeleteFolder removes everything, read-only or not.
    std::error_code error;
    // The file must be written before its folder loses the write permission. Folder "a" still
    // holds ro.txt from the first half, so DeleteFolder meets both kinds of obstacle.
    writeFile(dir / "a/locked/x.txt", "x");
    fs::permissions(dir / "a/locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(DeleteFolder(dir / "a", error)) << error.message();
    EXPECT_FALSE(fs::exists(dir / "a"));
    // Nothing was there to delete: false with a clear error, unlike DeleteOneFile, which returns
    // true for a missing path.
    EXPECT_FALSE(DeleteFolder(dir / "a", error));
    EXPECT_FALSE(error);
}

// Paths that a row names are taken as what they point to; a deletion removes a link alone.
TEST(FileUtilities, NamedPathsBehindLinks)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege the Windows test run does not have";
#else
    TempDir dir;
    writeFile(dir / "real/draft.json", "{}");
    writeFile(dir / "real.mp4", "12345", kBaseTimeNs);
    fs::create_directory_symlink(dir / "real", dir / "draft");
    fs::create_symlink(dir / "real.mp4", dir / "clip.mp4");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_EQ(IsFileOrDir(dir / "draft"), 1);
    EXPECT_EQ(IsFileOrDir(dir / "clip.mp4"), 2);
    EXPECT_EQ(IsFileOrDir(dir / "dangling"), 2); // something is there, and can be deleted
    EXPECT_EQ(FileSizeOf(dir / "clip.mp4"), 5);
    EXPECT_EQ(FileTimeOf(dir / "clip.mp4"), fileTime(kBaseTimeNs));

    std::error_code error;
    EXPECT_TRUE(DeleteOneFile(dir / "clip.mp4", error)) << error.message();
    EXPECT_TRUE(fs::exists(dir / "real.mp4"));
    EXPECT_TRUE(DeleteOneFile(dir / "dangling", error));
    EXPECT_TRUE(DeleteOneFile(dir / "dangling", error)); // nothing there: nothing to do
    EXPECT_FALSE(DeleteOneFile(dir / "real", error));
    // std::errc compares as a condition, so an equivalent system code matches too.
    EXPECT_EQ(error, std::errc::is_a_directory);
    // The link itself must go without descending into it, or real/draft.json would be lost.
    EXPECT_TRUE(DeleteFolder(dir / "draft", error));
    EXPECT_TRUE(fs::exists(dir / "real/draft.json"));
    // None of these three folders exists, so the figure has to come from an existing folder above
    // them.
    EXPECT_GT(FreeSpaceOf(dir / "not/yet/made", error), 0) << error.message();
#endif
}

// A failure line names the common failures in Chinese, the system's own words after them for support; other errors
// in the system's words alone, the engine's own in Chinese alone.
TEST(FileUtilities, CommonFailuresHaveChineseTexts)
{
    // A null `words` marks an error without a Chinese text, for which the system's words are
    // expected alone.
    const struct
    {
        std::errc code;
        const char* words;
    } rows[] = {
        {std::errc::no_such_file_or_directory, "文件或文件夹不存在"},
        {std::errc::permission_denied, "没有访问权限"},
        {std::errc::operation_not_permitted, "没有访问权限"},
        {std::errc::no_space_on_device, "磁盘空间不足"},
        {std::errc::read_only_file_system, "磁盘或文件系统只读"},
        {std::errc::filename_too_long, "文件名或路径太长"},
        {std::errc::device_or_resource_busy, "文件正被其他程序使用"},
        {std::errc::io_error, "磁盘读写出错"},
        {std::errc::invalid_argument, nullptr},
    };
    for (const auto& row : rows) {
        const std::error_code error = std::make_error_code(row.code);
        const std::string expected =
            row.words ? std::string(row.words) + "（" + error.message() + "）" : platform::systemErrorText(error);
        EXPECT_EQ(platform::errorText(error), expected);
#ifndef _WIN32
        // The system's own codes are errno values here: the same texts.
        EXPECT_EQ(platform::errorText(std::error_code(int(row.code), std::system_category())), expected);
#endif
    }
    EXPECT_EQ(platform::errorText(platform::notRegularFileError()), "不是普通文件");
    EXPECT_EQ(platform::commonFailure(platform::notRegularFileError()), platform::CommonFailure::NotRegularFile);
    EXPECT_EQ(platform::commonFailure(std::error_code()), platform::CommonFailure::None);
}
