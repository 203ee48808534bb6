// Windows-only behaviour of the engine: read-only, hidden and system attributes, drive-letter and backslash
// paths, paths beyond MAX_PATH, junctions and names outside ASCII. Runs in the Windows leg (under Wine); skipped on
// other platforms.
#include "TreeFixture.h"
#include "platform/FileSystem.h"
#include "transfer/SyncEngine.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winioctl.h>
#endif

using namespace vantor::transfer;
using namespace vantor::test;
namespace platform = vantor::platform;
using platform::CopyResult;
using platform::EntryInfo;
using platform::EntryKind;
using platform::NativeString;
using platform::NativeView;
using platform::Overlap;

namespace {

// FILE_ATTRIBUTE_* values, spelled out so that the tests also compile where <windows.h> is missing.
constexpr std::uint32_t kReadOnly = 0x1, kHidden = 0x2, kSystem = 0x4;
// 0x1 | 0x2 | 0x4 = 0x7. It also serves as a mask, so that other bits Windows sets on its own,
// such as archive, do not disturb a comparison.
constexpr std::uint32_t kProtected = kReadOnly | kHidden | kSystem;

#ifdef _WIN32
// Has to stand directly in a test body: on other platforms it becomes GTEST_SKIP, which returns
// from the function it is written in. The rest of the body is still compiled there, which is why
// the Windows helpers below have counterparts in the #else branches.
#define WINDOWS_ONLY() ((void)0)

// A path that cannot be queried gives 0, the same as a file without attributes. Passing
// INVALID_FILE_ATTRIBUTES on would be worse, as it has all bits set and would read as read-only,
// hidden and system at once.
std::uint32_t attributesOf(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
}

// Replaces the whole set of attributes; it does not add to it. For 0 it passes
// FILE_ATTRIBUTE_NORMAL, the value Windows defines for "no other attribute". A failed ASSERT_TRUE
// ends only this helper, so the calling test goes on.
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

// 0x3 gives "RH-" and 0 gives "---". Comparing these texts instead of the numbers limits a check
// to the three bits and makes a failure readable.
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
    // Only the characters are swapped, nothing is normalized: "C:/a/b" becomes "C:\a\b", while
    // doubled separators and ".." stay for the tested code to deal with.
    auto text = path.native();
    std::replace(text.begin(), text.end(), fs::path::value_type('/'), fs::path::value_type('\\'));
    for (const char* c = trailing; *c; ++c)
        text.push_back(fs::path::value_type(*c));
    return fs::path(text);
}

// The counterpart of backslashed with the same parameters, so that a table row can hold a pointer
// to either: "C:\a" with a trailing "/" becomes "C:/a/".
fs::path forwardSlashed(const fs::path& path, const char* trailing = "")
{
    auto text = path.native();
    std::replace(text.begin(), text.end(), fs::path::value_type('\\'), fs::path::value_type('/'));
    for (const char* c = trailing; *c; ++c)
        text.push_back(fs::path::value_type(*c));
    return fs::path(text);
}

// In C++20 a u8 literal consists of char8_t and does not convert to std::string; reading its bytes
// through const char* is allowed by the aliasing rules.
std::string utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// One line per recorded failure, to be streamed into an expectation; empty when the engine
// recorded none.
std::string failureText(const SyncEngine& engine)
{
    std::string text;
    for (const auto& f : engine.failures())
        text += f.action + " " + f.path.string() + ": " + f.reason + "\n";
    return text;
}

// Resets first, so the counters a test reads afterwards belong to this run alone, even when the
// same engine is used again. FolderSync takes no arguments: it works on the roots stored in the
// engine.
Outcome mirror(SyncEngine& engine, const fs::path& src, const fs::path& dst)
{
    engine.reset();
    engine.SrcRoot = src;
    engine.DstRoot = dst;
    return engine.FolderSync();
}

// The attributes that matter here must stick on the test's own files, or nothing below can be shown. Wine keeps
// hidden and system in an extended attribute of the host file system; without one the tests are skipped there.
bool attributesStick(const fs::path& dir)
{
    // The probe is written in the test's own folder because the answer depends on the file system
    // below it. Its attributes are cleared before the removal, since Windows refuses to delete a
    // read-only file.
    const fs::path probe = dir / "probe.txt";
    writeFileWith(probe, "p", kBaseTimeNs, kProtected);
    const auto got = attributesOf(probe) & kProtected;
    setAttributes(probe, 0);
    fs::remove(probe);
    if (got == kProtected)
        return true;
    // Under Wine lost attributes only lead to a skip; on real Windows they also fail the test
    // here. The result is false in both cases.
    EXPECT_TRUE(runningUnderWine()) << "read-only, hidden and system not kept: " << attributeText(got);
    return false;
}

// Like WINDOWS_ONLY it has to be written in the test body itself, since the skip returns from the
// enclosing function. It also has to come before the test writes any protected file.
#define REQUIRE_ATTRIBUTES(dir)                                                                                    \
    if (!attributesStick(dir))                                                                                     \
    GTEST_SKIP() << "Wine without extended attributes on this file system: hidden and system are not kept"


// An ASCII text as a native string.
NativeString text(const char* ascii)
{
    // Each char is cast on its own, so the text must be ASCII: a UTF-8 sequence would be split
    // into separate characters where NativeChar is wider than a byte.
    NativeString result;
    for (const char* c = ascii; *c; ++c)
        result.push_back(static_cast<platform::NativeChar>(*c));
    return result;
}

// A name of `length` copies of `c`; 255 is the longest NTFS allows (and ext4, under Wine).
NativeString nameOf(char c, std::size_t length)
{
    // Parentheses, not braces: with braces the two values could be taken as a list of characters
    // instead of a count and a character.
    return NativeString(length, static_cast<platform::NativeChar>(c));
}

// Changes A to Z only and leaves all other characters as they are. It gives a second spelling of a
// path that a comparison ignoring letter case has to treat as the same.
NativeString asciiLower(NativeString path)
{
    for (auto& c : path)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<platform::NativeChar>(c - 'A' + 'a');
    return path;
}

// Wide text cannot be streamed into a test message or used as a Snapshot key, so native paths pass
// through here first.
std::string utf8Of(NativeView path)
{
    std::string out;
    platform::appendUtf8(out, path);
    return out;
}

// The copies' stop check: never stop.
const auto keepGoing = [] { return true; };

// How a link to a folder could be made for the link tests.
enum class FolderLink { None, SymbolicLink, Junction, WineHostLink };

#ifdef _WIN32
// "\\?\C:\..." for an absolute path: how the tests themselves reach paths beyond MAX_PATH (mingw's std::filesystem
// stops there on Windows).
NativeString longForm(const fs::path& path)
{
    // "C:/a/b" becomes "\\?\C:\a\b". The prefix switches off Windows' own reading of the path, so
    // slashes have to be turned beforehand, and the path must be absolute and free of "." and
    // "..".
    return L"\\\\?\\" + backslashed(path).native();
}

// A file with its bytes and last-write time, its missing folders made on the way ("\\?\" names only).
void writeLong(const NativeString& longName, const std::string& bytes, std::int64_t ns = kBaseTimeNs)
{
    // "\\?\C:\" takes up positions 0 to 6, so searching from 7 makes the first folder below the
    // drive root the first one created. The result is ignored because the call also fails for a
    // folder that exists; a real failure shows when the file is opened.
    for (auto slash = longName.find(L'\\', 7); slash != NativeString::npos; slash = longName.find(L'\\', slash + 1))
        CreateDirectoryW(longName.substr(0, slash).c_str(), nullptr);
    const HANDLE file =
        CreateFileW(longName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << utf8Of(longName);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
    // Set after the handle is closed, because writing the bytes stamps the file with the current
    // time.
    setWriteTime(fs::path(longName), ns);
}

// The tree under `longRoot` like snapshot(), read with FindFirstFileW on "\\?\" names (links recorded, not entered).
void snapshotLong(const NativeString& longRoot, const std::string& relative, Snapshot& out)
{
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((longRoot + L"\\*").c_str(), &data);
    // A folder that cannot be opened adds nothing, so a missing tree gives the same empty snapshot
    // as an empty one. Tests that need the tree to exist also check the number of entries.
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const NativeString name = data.cFileName;
        // FindFirstFileW lists the folder itself and its parent too; entering them would recurse
        // without end.
        if (name == L"." || name == L"..")
            continue;
        const std::string rel = (relative.empty() ? "" : relative + "/") + utf8Of(name);
        const NativeString path = longRoot + L"\\" + name;
        // Tested before the directory bit: a link to a folder carries both, and would otherwise be
        // entered and its target recorded as part of this tree.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            out[rel] = {'l', 0, {}, {}};
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[rel] = {'d', 0, {}, {}};
            snapshotLong(path, rel, out);
        } else {
            // Windows hands out the size in two halves: high 1 and low 5 mean 4,294,967,301 bytes.
            // The high half is widened first, since shifting a 32-bit value by 32 is undefined.
            out[rel] = {'f', (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                        writeTime(fs::path(path)), readFile(fs::path(path))};
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Keeps `path` from being deleted while it lives: open without FILE_SHARE_DELETE.
class HeldOpen
{
public:
    // Reading and writing stay shared, so others can still open the file and only a deletion is
    // refused. FILE_FLAG_BACKUP_SEMANTICS lets the same call open a folder. The check is an EXPECT
    // because gtest's ASSERT macros contain a return statement that a constructor cannot use.
    explicit HeldOpen(const fs::path& path)
        : m_handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr))
    {
        EXPECT_NE(m_handle, INVALID_HANDLE_VALUE) << path;
    }
    // Closing the handle ends the hold, so tests put the object in an inner block and delete the
    // file after that block.
    ~HeldOpen()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    // A copy would hold the same handle and close it a second time.
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    HANDLE m_handle;
};

// Looks at the entry itself, not at what it leads to. The check against INVALID_FILE_ATTRIBUTES
// must come first: with all its bits set, a missing path would pass for a link.
bool isReparsePoint(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A junction (a mount point reparse point), as `mklink /J` makes one: needs no privilege on Windows.
bool makeJunction(const fs::path& link, const fs::path& target, std::string& why)
{
    const std::wstring print = backslashed(target).native();
    const std::wstring substitute = L"\\??\\" + print;
    // Both names are stored with a terminator. For a print name of 10 characters the substitute
    // name has 14, so (14 + 1 + 10 + 1) * 2 = 52 bytes.
    const std::size_t namesBytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    // REPARSE_DATA_BUFFER (ntifs.h): tag, data length, reserved, then the mount point's four offsets and lengths.
    struct Header
    {
        DWORD tag;
        WORD dataLength, reserved, substituteOffset, substituteLength, printOffset, printLength;
    };
    // Elements of 64 bits give the header its alignment, and the added one makes up for the
    // division rounding down. The header takes 16 bytes, so with 52 bytes of names (16 + 52) / 8 +
    // 1 = 9 elements, 72 bytes for the 68 needed.
    std::vector<std::uint64_t> buffer((sizeof(Header) + namesBytes) / sizeof(std::uint64_t) + 1);
    auto* header = reinterpret_cast<Header*>(buffer.data());
    header->tag = IO_REPARSE_TAG_MOUNT_POINT;
    // Counts only what follows the tag, this length and the reserved field: the four offsets and
    // lengths (8 bytes) plus the names, 60 in the example.
    header->dataLength = static_cast<WORD>(8 + namesBytes);
    header->substituteOffset = 0;
    // Lengths are in bytes without the terminator, offsets are in bytes from the start of the
    // names. With a substitute name of 14 characters its length is 28 and the print name starts at
    // (14 + 1) * 2 = 30.
    header->substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    header->printOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    header->printLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
    auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(buffer.data()) + sizeof(Header));
    // One element more than size() is copied from each c_str(), so the terminators counted in
    // namesBytes are written as well.
    std::copy(substitute.c_str(), substitute.c_str() + substitute.size() + 1, names);
    std::copy(print.c_str(), print.c_str() + print.size() + 1, names + substitute.size() + 1);

    // A junction is an ordinary empty folder that is given a reparse point, so the folder has to
    // exist first. When it cannot be made, there is nothing to clean up.
    if (!CreateDirectoryW(link.c_str(), nullptr)) {
        why += "CreateDirectoryW: error " + std::to_string(GetLastError()) + "; ";
        return false;
    }
    // Backup semantics are needed to open a folder at all, and FILE_FLAG_OPEN_REPARSE_POINT opens
    // the entry itself and does not follow it.
    const HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    // The size passed is the 8 bytes before the counted data plus dataLength, 68 in the example.
    // The buffer's own size would be wrong, because it is rounded up.
    const bool set = folder != INVALID_HANDLE_VALUE &&
                     DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                     static_cast<DWORD>(8 + header->dataLength), nullptr, 0, &returned, nullptr);
    // Read before CloseHandle, which may replace the thread's last error.
    const DWORD code = GetLastError();
    if (folder != INVALID_HANDLE_VALUE)
        CloseHandle(folder);
    if (set && isReparsePoint(link))
        return true;
    // The plain folder has to go, or the next way of making a link would find the name taken.
    RemoveDirectoryW(link.c_str());
    why += "FSCTL_SET_REPARSE_POINT: error " + std::to_string(code) + "; ";
    return false;
}

// With a length of -1 the terminator is converted and counted: "ab" needs 3 characters, and the
// resize cuts the result back to 2. When the conversion fails, the length is 0 and the result is
// an empty string.
std::wstring widened(const char* utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(std::max(length, 1)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, result.data(), length);
    result.resize(result.size() - 1);
    return result;
}

// Starts a program of Wine's host with `options` and the host's names of `paths`; false when that cannot be done
// (not Wine). Wine cannot wait for a host process through its handle: the callers wait for what it does.
bool startOnWineHost(const char* program, const wchar_t* options, std::initializer_list<fs::path> paths)
{
    using UnixName = char*(CDECL*)(LPCWSTR);
    using DosName = WCHAR*(CDECL*)(LPCSTR);
    // kernel32.dll is loaded in every Win32 process, so its handle needs neither loading nor
    // freeing. The two functions looked up in it are Wine's own; on Windows both lookups give null
    // and the function returns false.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixName =
        reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    const auto dosName =
        reinterpret_cast<DosName>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (!unixName || !dosName)
        return false;
    WCHAR* const dosProgram = dosName(program);
    if (!dosProgram)
        return false;
    // The program stands in quotes under its DOS name, then the options, then each path in quotes
    // under the host's name. The order of the paths is kept, and it matters to ln: the target
    // comes before the link.
    std::wstring command = L"\"" + std::wstring(dosProgram) + L"\" " + options;
    HeapFree(GetProcessHeap(), 0, dosProgram);
    for (const auto& path : paths) {
        char* const name = unixName(backslashed(path).c_str());
        if (!name)
            return false;
        command += L" \"" + widened(name) + L"\"";
        // Both of Wine's name functions return memory from the process heap, which the caller has
        // to free there.
        HeapFree(GetProcessHeap(), 0, name);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line it is given, so it gets the string's own
    // writable buffer and never a literal.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Closing the handles does not end the process; it runs on, and true only means that it was
    // started.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Asks up to 200 times with 50 ms between, so it gives up after about 10 seconds. The condition is
// asked once more for the result, even after it has held, so it must be repeatable.
template <class Done>
bool waitFor(Done done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        Sleep(50);
    return done();
}

// Wine makes neither symbolic links (its CreateSymbolicLinkW reports success and makes nothing) nor junctions
// (FSCTL_SET_REPARSE_POINT: not supported), but it shows a host symbolic link to a folder as a reparse point that
// CreateFileW follows: to these routines, what a junction is on Windows. Made with the host's ln.
bool makeWineHostLink(const fs::path& link, const fs::path& target, std::string& why)
{
    // A started ln is not yet a finished one, so success means that the link has become visible as
    // a reparse point.
    if (startOnWineHost("/bin/ln", L"-s", {target, link}) && waitFor([&] { return isReparsePoint(link); }))
        return true;
    why += "no host link made with ln; ";
    return false;
}

// Removes the link of a test before its folder goes: Wine's RemoveDirectoryW would remove what a host link leads
// to, and a host link left leading nowhere cannot be seen from Windows, so not removed with the folder either.
class FolderLinkRemover
{
public:
    // Has to be declared after the TempDir: locals are destroyed in reverse order, and the link
    // must be gone before the folder around it is removed.
    FolderLinkRemover(fs::path link, FolderLink kind) : m_link(std::move(link)), m_kind(kind) {}
    ~FolderLinkRemover()
    {
        if (m_kind == FolderLink::WineHostLink) {
            // rm gets the link's host name and removes the link, not the folder behind it. The
            // wait keeps the removal of the temporary folder from starting while the link is still
            // there.
            if (startOnWineHost("/bin/rm", L"-f", {m_link}))
                waitFor([&] { return GetFileAttributesW(m_link.c_str()) == INVALID_FILE_ATTRIBUTES; });
        } else if (m_kind != FolderLink::None && !RemoveDirectoryW(m_link.c_str())) {
            DeleteFileW(m_link.c_str()); // replaced by a file
        }
    }
    FolderLinkRemover(const FolderLinkRemover&) = delete;
    FolderLinkRemover& operator=(const FolderLinkRemover&) = delete;

private:
    fs::path m_link;
    FolderLink m_kind;
};

// Tries a symbolic link, then a junction, then a link made by Wine's host, and returns the first
// kind that worked. Each attempt that fails adds its reason to `why`, which the test prints when
// it has to skip.
FolderLink makeFolderLink(const fs::path& link, const fs::path& target, std::string& why)
{
    constexpr DWORD kUnprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: developer mode
    // The return value alone is not enough, since Wine reports success without making anything;
    // the entry has to show up as a reparse point as well.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) &&
        isReparsePoint(link))
        return FolderLink::SymbolicLink;
    why += "CreateSymbolicLinkW: " + std::string(isReparsePoint(link) ? "" : "no link made") + "; ";
    if (makeJunction(link, target, why))
        return FolderLink::Junction;
    // Asked only under Wine, because the host's programs cannot be reached from Windows itself.
    if (runningUnderWine() && makeWineHostLink(link, target, why))
        return FolderLink::WineHostLink;
    return FolderLink::None;
}
#else
// From here to #endif are the versions for other platforms. They only let the test bodies compile:
// WINDOWS_ONLY() ends each test before one of them could run.
NativeString longForm(const fs::path& path)
{
    return path.native();
}

void writeLong(const NativeString&, const std::string&, std::int64_t = kBaseTimeNs) {}

void snapshotLong(const NativeString&, const std::string&, Snapshot&) {}

class HeldOpen
{
public:
    explicit HeldOpen(const fs::path&) {}
};

FolderLink makeFolderLink(const fs::path&, const fs::path&, std::string&)
{
    return FolderLink::None;
}

class FolderLinkRemover
{
public:
    FolderLinkRemover(const fs::path&, FolderLink) {}
};
#endif

// Starts with an empty relative path, so the keys have no leading slash: "a", then "a/b".
Snapshot snapshotLong(const NativeString& longRoot)
{
    Snapshot result;
    snapshotLong(longRoot, "", result);
    return result;
}

} // namespace

// Mirrors one file for each attribute combination into an empty target, then mirrors again. The
// second run proves that the stored times and sizes compare equal, which would fail if a time were
// rounded on the way.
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
    // Each file is 1,234,500 ns later than the one before. That is a whole number of 100 ns steps
    // but not of microseconds, so the first file already shows a copy that keeps only
    // microseconds.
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
        EXPECT_EQ(FileTimeOf(dst / row.rel), writeTime(src / row.rel));
        EXPECT_EQ(FileSizeOf(dst / row.rel), FileSizeOf(src / row.rel));
        EXPECT_EQ(readFile(dst / row.rel), readFile(src / row.rel));
    }

    // The copies compare equal to their sources: a second run copies nothing.
    mirror(engine, src, dst);
    // mirror() resets the counters, so 0 is the work of the second run alone, while ProcessedFiles
    // shows that it did look at all six files.
    EXPECT_EQ(engine.UpdatedFiles, 0);
    EXPECT_EQ(engine.ProcessedFiles, static_cast<std::int64_t>(std::size(rows)));
    EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
}

// Four target attributes, two source attributes and two ways of copying make 16 rounds. Each has
// its own numbered pair of folders, so no round meets what an earlier one left.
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
                // Newer by 500 ns and also longer, 11 bytes against 3, so the target is out of
                // date by either measure.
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
                // The attributes come from the source, not from the file that was replaced: a
                // hidden target with a plain source ends as "---".
                EXPECT_EQ(attributeText(attributesOf(dst / "sub/f.txt")), attributeText(source));
                EXPECT_FALSE(hasTempFile(dst));
            }
        }
    }
}

// Nothing here is in the source except keep.txt and folder-in-source, so the mirror has to clear
// protected entries of three sorts: single files, a whole stale folder, and a file inside a folder
// that itself stays.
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
    // "old" counts once, however much lies in it; its two files are not counted on their own.
    EXPECT_EQ(engine.DeletedItems, 5); // four files and the folder "old"
    // keep.txt exists on both sides, so equality also shows that the deletions stopped at the
    // right entries.
    EXPECT_EQ(snapshot(dst), snapshot(src));
}

// The two deletions differ on purpose, and the test pins the difference: DeleteTree passes over
// read-only files, while DeleteFolder removes them and the root folder too.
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
    // "sub" went together with its hidden file, whereas "kept" and "kept/deep" stay because a
    // read-only file lies below them. Hidden alone protects nothing; in ro-hidden.txt it is the
    // read-only bit that counts.
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "kept/deep", "kept/deep/ro-hidden.txt", "ro.txt"}));

    std::error_code error;
    // Puts attributes on a folder as well, so that DeleteFolder has to cope with more than
    // protected files.
    setAttributes(tree / "kept", kReadOnly | kHidden);
    EXPECT_TRUE(DeleteFolder(backslashed(tree, "\\"), error)) << error.message();
    // IsFileOrDir gives 0 for nothing there, 1 for a folder and 2 for a file, as the tests here
    // use it.
    EXPECT_EQ(IsFileOrDir(tree), 0);
}

TEST(WindowsFiles, DriveLetterAndBackslashRoots)
{
    WINDOWS_ONLY();
    TempDir dir;
    const auto native = backslashed(dir.path()).native();
    // The first three characters are used as the drive root at the end of the test, so the path
    // has to begin like "C:\".
    ASSERT_GE(native.size(), 3u);
    ASSERT_EQ(native.substr(1, 2), fs::path(":\\").native()) << "an absolute path with a drive letter";

    struct Row
    {
        const char* name;
        // A function pointer does not carry default arguments, so each call through it names the
        // trailing text, even when that is "".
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
        // The row's name is also its folder's name, which keeps the rows apart and puts spaces
        // into the tested paths.
        const fs::path base = dir / row.name;
        const fs::path src = row.form(base / "src", row.trailing), dst = row.form(base / "dst", row.trailing);
        writeFile(base / "src/a.txt", "a", kBaseTimeNs + 100);
        writeFile(base / "src/one/b.txt", "bb", kBaseTimeNs + 200);
        writeFile(base / "src/one/two/c.txt", "ccc", kBaseTimeNs + 300);
        writeFile(base / "dst/stale.txt", "s");
        writeFile(base / "dst/one/stale/x.txt", "s");

        EXPECT_EQ(IsFileOrDir(src), 1);
        // Files are passed without the row's trailing separator, because a path that ends in one
        // names a folder.
        EXPECT_EQ(IsFileOrDir(row.form(base / "src/one/b.txt", "")), 2);
        EXPECT_EQ(FileSizeOf(row.form(base / "src/one/b.txt", "")), 2);
        EXPECT_EQ(FileTimeOf(row.form(base / "src/one/two/c.txt", "")), fileTime(kBaseTimeNs + 300));

        SyncEngine engine;
        EXPECT_EQ(engine.CountFiles(src), 3);
        mirror(engine, src, dst);
        EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
        EXPECT_EQ(engine.UpdatedFiles, 3);
        // stale.txt is one item and the folder one/stale is the other; x.txt inside it is not
        // counted separately.
        EXPECT_EQ(engine.DeletedItems, 2);
        EXPECT_EQ(snapshot(base / "dst"), snapshot(base / "src"));

        engine.reset();
        // None of the three folders in this path exists, so CopyTree has to make them all, also
        // from a path with a trailing separator.
        const fs::path copy = row.form(base / "copy/made/here", row.trailing);
        EXPECT_EQ(engine.CopyTree(src, copy, false), Outcome::Complete);
        EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
        EXPECT_EQ(snapshot(base / "copy/made/here"), snapshot(base / "src"));

        engine.reset();
        writeFile(base / "src/a.txt", "changed", kBaseTimeNs + 400);
        // Copies a single pair of files. After the reset above UpdatedFiles counts this copy
        // alone.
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
    // A folder has no file size and gives -1, which keeps it apart from an empty file with 0.
    EXPECT_EQ(FileSizeOf(fs::path(drive)), -1);
    EXPECT_TRUE(ForceFolder(fs::path(drive)));
}

// Both functions first drop blanks and tabs at the ends: " D:/ " becomes "D:/" with a slash and
// "D:" without. AddSlash accepts either separator as already there and otherwise appends a
// backslash; DropSlash takes away a single one.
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
    // The overloads for narrow strings have to follow the same rules as the wide ones.
    EXPECT_EQ(AddSlash(std::string("C:")), "C:\\");
    EXPECT_EQ(DropSlash(std::string("C:\\")), "C:");
}

TEST(WindowsFiles, ChineseNamesAreMirroredCopiedAndCounted)
{
    WINDOWS_ONLY();
    TempDir dir;
    const fs::path src = dir / u8"源 草稿", dst = dir / u8"目标";
    const char8_t* files[] = {u8"草稿/素材 一.mp4", u8"草稿/子目录/字幕.srt", u8"草稿/封面.jpg"};
    // The times rise by 100 ns per file, so files[0] gets kBaseTimeNs + 100, the value expected
    // further down.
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
    // The stale folder with its file is one item, and the extra file in a folder that stays is the
    // other.
    EXPECT_EQ(engine.DeletedItems, 2);
    EXPECT_EQ(snapshot(dst), snapshot(src));
    // The size is that of the UTF-8 bytes, so it is taken from the encoded string and not from the
    // number of characters.
    EXPECT_EQ(FileSizeOf(dst / files[0]), static_cast<std::int64_t>(("bytes of " + utf8(files[0])).size()));
    EXPECT_EQ(FileTimeOf(dst / files[0]), fileTime(kBaseTimeNs + 100));
    // The status line is UTF-8: the last file copied, under the source root.
    const std::string status = engine.StatusText();
    EXPECT_NE(status.find(utf8(u8"源 草稿")), std::string::npos) << status;

    mirror(engine, src, dst);
    EXPECT_EQ(engine.UpdatedFiles, 0);

    engine.reset();
    EXPECT_EQ(engine.CopyTree(src / u8"草稿", dir / u8"副本", false), Outcome::Complete);
    EXPECT_EQ(engine.UpdatedFiles, 3);
    EXPECT_EQ(engine.CountFiles(dir / u8"副本"), 3);
    // The contents of the copied folder land directly below the target: the source folder's own
    // name does not appear again in the path.
    EXPECT_EQ(readFile(dir / u8"副本/素材 一.mp4"), "bytes of " + utf8(files[0]));
}

// The same protected targets meet CopyTree twice: without overwrite their bytes, times and
// attributes must all stay, with it all three must come from the source.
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
    // The one file the target lacks. It shows that a protected source can be read and passes its
    // attributes on, also when nothing has to be replaced.
    writeFileWith(src / "a/source-ro-hidden.txt", "s", kBaseTimeNs + 900, kReadOnly | kHidden);

    SyncEngine engine;
    EXPECT_EQ(engine.CopyTree(src, dst, false), Outcome::Complete);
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
    EXPECT_EQ(engine.CopyTree(src, dst, true), Outcome::Complete);
    EXPECT_EQ(engine.FailedItems, 0) << failureText(engine);
    // The three replaced targets and source-ro-hidden.txt, which is copied again although it is
    // already equal: with overwrite CopyTree does not leave out unchanged files.
    EXPECT_EQ(engine.UpdatedFiles, 4);
    EXPECT_FALSE(hasTempFile(dst));
    for (const auto attributes : targetAttributes) {
        const auto name = "target-" + attributeText(attributes) + ".txt";
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(dst / "a" / name), "new");
        EXPECT_EQ(writeTimeNs(dst / "a" / name), kBaseTimeNs + 700);
        // The sources have no protection, so the targets lose theirs.
        EXPECT_EQ(attributeText(attributesOf(dst / "a" / name)), attributeText(0));
    }
}

// --- paths beyond MAX_PATH -----------------------------------------------------------------------------------------
// Wine does not hold paths without "\\?\" to MAX_PATH as Windows does, so there the long paths alone pass the old
// calls too; the names of 255 characters do not (the earlier temporary name ".<name>.vantor-tmp-<hex>" was longer
// than a name may be).

TEST(WindowsFiles, PathsBeyondMaxPathAreListedQueriedCopiedAndRemoved)
{
    WINDOWS_ONLY();
    TempDir dir;
    std::error_code error;
    // The temporary folder may itself be reached by a link or a short name. The expected real
    // paths below are built on its resolved form, not on the text of dir.
    const NativeString realDir = platform::existingRealPath(backslashed(dir.path()).native(), error);
    ASSERT_FALSE(realDir.empty()) << error.message();
    // Each name stays within the 255 characters a single name may have. Together they make 200 + 1
    // + 200 + 1 + 255 = 657 characters below the temporary folder, far beyond the 260 of MAX_PATH.
    const fs::path folder = dir / nameOf('d', 200) / nameOf('e', 200);
    const fs::path file = folder / nameOf('f', 255);
    writeLong(longForm(file), "long bytes", kBaseTimeNs + 700);
    ASSERT_GT(file.native().size(), 650u);

    struct Form
    {
        const char* name;
        fs::path (*of)(const fs::path&);
    };
    const Form forms[] = {
        {"backslashes", [](const fs::path& p) { return backslashed(p); }},
        {"forward slashes", [](const fs::path& p) { return forwardSlashed(p); }},
        {"\\\\?\\ form", [](const fs::path& p) { return fs::path(longForm(p)); }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        std::vector<std::pair<NativeString, EntryInfo>> listed;
        // The call returns an error code, so EXPECT_FALSE means that the listing succeeded. The
        // names arrive without their folder.
        EXPECT_FALSE(platform::listFolder(form.of(folder).native(), [&](NativeView name, const EntryInfo& info) {
            listed.emplace_back(name, info);
            return true;
        }));
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].first, nameOf('f', 255));
        EXPECT_EQ(listed[0].second.kind, EntryKind::File);
        EXPECT_EQ(listed[0].second.size, 10);
        EXPECT_EQ(listed[0].second.writeTime, fileTime(kBaseTimeNs + 700));

        // One query describes the entry itself and the other what it leads to. For an ordinary
        // file they have to agree; they differ for links.
        for (const auto& info : {platform::queryEntry(form.of(file).native(), error),
                                 platform::queryTarget(form.of(file).native(), error)}) {
            EXPECT_EQ(info.kind, EntryKind::File);
            EXPECT_EQ(info.size, 10);
            EXPECT_EQ(info.writeTime, fileTime(kBaseTimeNs + 700));
        }
        EXPECT_FALSE(error) << error.message();
        const auto id = platform::fileIdOf(form.of(file).native());
        EXPECT_TRUE(id.valid);
        // Two spellings of one file must give the same id, which is what makes ids fit for telling
        // whether two paths meet.
        EXPECT_EQ(id, platform::fileIdOf(platform::existingRealPath(form.of(file).native(), error)));
        // Handed back without the prefix (Wine's GetFinalPathNameByHandleW stops at MAX_PATH: the drive's own path
        // of the file stands in).
        EXPECT_EQ(platform::existingRealPath(form.of(file).native(), error),
                  realDir + text("\\") + nameOf('d', 200) + text("\\") + nameOf('e', 200) + text("\\") + nameOf('f', 255));
        EXPECT_FALSE(error) << error.message();
        // Nothing there is an answer and not a failure: the path comes back empty and the error
        // stays clear.
        EXPECT_EQ(platform::existingRealPath(form.of(folder / "missing").native(), error), NativeString());
        EXPECT_FALSE(error) << error.message();

        // Copied into folders that are made on the way, then over the copy; no temporary file stays.
        const fs::path copyFolder = dir / nameOf('c', 200) / nameOf('g', 200);
        const fs::path copy = copyFolder / nameOf('h', 255);
        const EntryInfo sourceInfo = platform::queryEntry(form.of(file).native(), error);
        // The first round makes the folders and the file, the second replaces the file. A name of
        // 255 characters leaves no room for a suffix, so a temporary name cannot be built by
        // adding to it.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(platform::copyFileFailSafe(form.of(file).native(), sourceInfo, form.of(copy).native(), keepGoing,
                                                 error),
                      CopyResult::Done)
                << error.message();
            const Snapshot copied = snapshotLong(longForm(copyFolder));
            ASSERT_EQ(copied.size(), 1u) << "one file, no temporary file";
            EXPECT_EQ(copied.begin()->second, (Entry{'f', 10, fileTime(kBaseTimeNs + 700), "long bytes"}));
        }
        // Removed from the inside out, since removeEmptyFolder takes only a folder with nothing in
        // it. This also lets the next path form start without the copy.
        EXPECT_FALSE(platform::removeFile(form.of(copy).native(), platform::queryEntry(form.of(copy).native(), error)));
        EXPECT_FALSE(platform::removeEmptyFolder(form.of(copyFolder).native()));
        EXPECT_FALSE(platform::removeEmptyFolder(form.of(copyFolder.parent_path()).native()));
        EXPECT_EQ(platform::queryEntry(longForm(copyFolder.parent_path()), error).kind, EntryKind::Missing);
    }
    EXPECT_TRUE(DeleteFolder(dir / nameOf('d', 200), error)) << error.message();
    EXPECT_EQ(IsFileOrDir(dir / nameOf('d', 200)), 0);
}

TEST(WindowsFiles, TreesBeyondMaxPathAreMirroredCopiedAndDeleted)
{
    WINDOWS_ONLY();
    TempDir dir;
    // Roots beyond MAX_PATH themselves, names of 255 characters, files at about 1,100 characters.
    const fs::path base = dir / nameOf('r', 150) / nameOf('o', 150);
    const fs::path src = base / "src", dst = base / "dst", copy = base / "copy";
    const fs::path a = nameOf('a', 255), b = nameOf('b', 255);
    // The last of these is 255 + 1 + 255 + 1 + 200 + 1 + 255 = 968 characters long before the root
    // is added.
    const fs::path files[] = {nameOf('f', 255), a / b / "deep.txt", a / b / nameOf('c', 200) / nameOf('g', 255)};
    std::int64_t time = kBaseTimeNs;
    for (const auto& rel : files)
        writeLong(longForm(src / rel), "bytes of " + utf8Of(rel.native()).substr(0, 20), time += 1'000);
    writeLong(longForm(dst / "stale.txt"), "stale");
    // The folder around this one exists in the source too, so only the subfolder is stale, and it
    // goes as one item together with its file.
    writeLong(longForm(dst / a / nameOf('s', 255) / "x.txt"), "stale");
    ASSERT_GT(src.native().size(), 260u);

    SyncEngine engine;
    EXPECT_EQ(engine.CountFiles(src), 3);
    // The two roots are written in different styles, one with a trailing backslash and one with
    // forward slashes, so the relative paths have to come out alike from both.
    EXPECT_EQ(mirror(engine, backslashed(src, "\\"), forwardSlashed(dst)), Outcome::Complete) << failureText(engine);
    EXPECT_EQ(engine.UpdatedFiles, 3);
    EXPECT_EQ(engine.DeletedItems, 2); // the stale file and the stale folder
    const Snapshot source = snapshotLong(longForm(src));
    EXPECT_EQ(source.size(), 6u); // three files, three folders
    // Compares kinds, sizes, times and bytes of all six entries, since a snapshot holds all of
    // these.
    EXPECT_EQ(snapshotLong(longForm(dst)), source);
    EXPECT_EQ(mirror(engine, src, dst), Outcome::Complete) << failureText(engine);
    EXPECT_EQ(engine.UpdatedFiles, 0);

    engine.reset();
    EXPECT_EQ(engine.CopyTree(src, copy, false), Outcome::Complete) << failureText(engine);
    EXPECT_EQ(snapshotLong(longForm(copy)), source);

    std::error_code error;
    // Each root is removed on its own first, so that a root that is itself too long for MAX_PATH
    // is tested; the folders above them go in the last call.
    for (const auto& root : {dst, copy, src}) {
        EXPECT_TRUE(DeleteFolder(root, error)) << error.message();
        EXPECT_EQ(IsFileOrDir(root), 0);
    }
    EXPECT_TRUE(DeleteFolder(dir / nameOf('r', 150), error)) << error.message();
}

TEST(WindowsFiles, CreateFoldersMakesLongPathsAndRefusesFilesInTheWay)
{
    WINDOWS_ONLY();
    TempDir dir;
    writeFile(dir / "file.txt", "x");
    const fs::path deep = dir / nameOf('p', 200) / nameOf('q', 200) / "x" / "y" / "z";
    const NativeString driveRoot = backslashed(dir.path()).native().substr(0, 3);
    struct Row
    {
        const char* name;
        NativeString path;
        std::error_code expected;
    };
    // The rows run in order and build on one another: the first makes the deep folders, the second
    // finds them there under another spelling. An empty error code stands for success.
    const Row rows[] = {
        {"deep and long", backslashed(deep).native(), {}},
        {"there already, slashes, trailing separator", forwardSlashed(deep, "/").native(), {}},
        {"\\\\?\\ form", longForm(dir / nameOf('p', 200) / "other"), {}},
        {"the drive root", driveRoot, {}},
        {"a file in the way", backslashed(dir / "file.txt").native(), std::make_error_code(std::errc::not_a_directory)},
        {"a file in the way above", backslashed(dir / "file.txt/a/b").native(),
         std::make_error_code(std::errc::not_a_directory)},
        {"nothing named", NativeString(), std::make_error_code(std::errc::invalid_argument)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Two error codes are equal only when their categories match too, so a Win32 code of
        // similar meaning would not pass. The second call, for the message, is made only when the
        // comparison fails.
        EXPECT_EQ(platform::createFolders(row.path), row.expected) << platform::createFolders(row.path).message();
        if (!row.expected) {
            EXPECT_EQ(IsFileOrDir(row.path), 1);
        }
    }
    // The refused rows must not have replaced the file that stood in their way.
    EXPECT_EQ(IsFileOrDir(dir / "file.txt"), 2);
    std::error_code error;
    EXPECT_TRUE(DeleteFolder(dir / nameOf('p', 200), error)) << error.message();
}

// --- junctions and links to folders ----------------------------------------------------------------------------------

TEST(WindowsFiles, FolderLinksAreResolvedButNeverListedThrough)
{
    WINDOWS_ONLY();
    TempDir dir;
    const fs::path source = dir / "Source", inner = source / "Inner", link = dir / "link";
    writeFile(inner / "inside.txt", "inside");
    std::string why;
    const FolderLink made = makeFolderLink(link, inner, why);
    if (made == FolderLink::None)
        GTEST_SKIP() << "no link to a folder can be made here: " << why;
    // Created only once a link exists, and after `dir`, so it takes the link away before the
    // temporary folder is cleared.
    const FolderLinkRemover remover(link, made);

    // Not listed (FindFirstFileW would list what it leads to), whichever way the folder is written.
    for (const fs::path& form : {backslashed(link), backslashed(link, "\\"), forwardSlashed(link, "/")}) {
        bool listed = false;
        // An error is expected here. The callback sets the flag on its first entry, so a listing
        // that fails only after giving out a name is caught as well.
        EXPECT_TRUE(platform::listFolder(form.native(), [&](NativeView, const EntryInfo&) { return listed = true; }))
            << form;
        EXPECT_FALSE(listed) << form;
    }
    std::error_code error;
    // The two queries differ on a link: one reports the link itself, the other the folder it leads
    // to. In the middle of a path the link is followed as usual, so inside.txt gives its 6 bytes.
    EXPECT_EQ(platform::queryEntry(link.native(), error).kind, EntryKind::Link);
    EXPECT_EQ(platform::queryTarget(link.native(), error).kind, EntryKind::Folder);
    EXPECT_EQ(platform::queryTarget((link / "inside.txt").native(), error).size, 6);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(platform::fileIdOf(link.native()).valid);
    // The id belongs to the folder behind the link, which is how two unlike paths are known to be
    // one place.
    EXPECT_EQ(platform::fileIdOf(link.native()), platform::fileIdOf(inner.native()));
    const NativeString realInner = platform::existingRealPath(inner.native(), error);
    EXPECT_EQ(platform::existingRealPath(link.native(), error), realInner);
    EXPECT_EQ(platform::existingRealPath(forwardSlashed(link / "inside.txt").native(), error),
              realInner + text("\\inside.txt"));
    EXPECT_FALSE(error) << error.message();

    // A folder reached through the link lies inside the source, whatever its text says.
    struct Row
    {
        fs::path first, second;
        Overlap expected;
    };
    // The link stands beside Source but leads to Source/Inner, so comparing texts would find no
    // overlap in the first row. In the second, new/part does not exist; only the link before it
    // can be resolved, and that already puts the path inside the source.
    const Row rows[] = {
        {source, link, Overlap::SecondInsideFirst},
        {link / "new" / "part", source, Overlap::FirstInsideSecond},
        {backslashed(link, "\\"), inner, Overlap::Same},
        {dir / "Other", link, Overlap::None},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(platform::folderOverlap(row.first.native(), row.second.native(), error), row.expected)
            << row.first << " " << row.second;
        EXPECT_FALSE(error) << error.message();
    }
    SyncEngine engine;
    // The target resolves to Source/Inner/mirror, inside the tree to be mirrored. The run must
    // give up with a single failure before it copies or deletes anything.
    EXPECT_EQ(mirror(engine, source, link / "mirror"), Outcome::WithFailures);
    EXPECT_EQ(engine.failures().size(), 1u) << failureText(engine);
    EXPECT_EQ(engine.UpdatedFiles + engine.DeletedItems, 0);

    // A file copied to where the link is replaces the link on Windows and never writes into what it leads to.
    // Wine moves what its links lead to on a rename, so there the copy must fail instead.
    writeFile(dir / "file.txt", "file");
    const auto fileInfo = platform::queryEntry((dir / "file.txt").native(), error);
    const auto result =
        platform::copyFileFailSafe((dir / "file.txt").native(), fileInfo, link.native(), keepGoing, error);
    if (made == FolderLink::WineHostLink) {
        EXPECT_EQ(result, CopyResult::Failed);
    } else {
        EXPECT_EQ(result, CopyResult::Done) << error.message();
        EXPECT_EQ(platform::queryEntry(link.native(), error).kind, EntryKind::File);
        EXPECT_EQ(readFile(link), "file");
    }
    // The folder behind the link still holds its one file with the same bytes and time, so neither
    // the refused mirror nor the copy onto the link reached it.
    EXPECT_EQ(snapshot(inner), (Snapshot{{"inside.txt", {'f', 6, fileTime(kBaseTimeNs), "inside"}}}));
    EXPECT_EQ(snapshotLong(longForm(dir.path())).count("mirror"), 0u);
    for (const auto& [rel, entry] : snapshotLong(longForm(dir.path())))
        EXPECT_EQ(rel.find(".vantor-tmp-"), std::string::npos) << rel;
}

// --- Windows texts of paths, file systems --------------------------------------------------------------------------

TEST(WindowsFiles, FolderOverlapReadsPathsAsWindowsDoes)
{
    WINDOWS_ONLY();
    TempDir dir;
    fs::create_directories(dir / "Drafts/Sub");
    fs::create_directories(dir / "Drafts2");
    const NativeString base = backslashed(dir.path()).native();
    const NativeString lower = asciiLower(base); // the drive letter too: "c:\users\..."
    struct Row
    {
        NativeString first, second;
        Overlap expected;
    };
    // The existing folders show what has to be evened out: letter case, both separators, doubled
    // separators, "." and "..", and the "\\?\" prefix. "Drafts" and "Drafts2" share their first
    // letters but do not overlap, so containment has to end at a separator.
    const Row rows[] = {
        {base + text("\\Drafts"), base + text("/drafts/SUB"), Overlap::SecondInsideFirst},
        {base + text("\\Drafts\\"), lower + text("\\DRAFTS"), Overlap::Same},
        {base + text("\\Drafts\\Sub\\..\\."), base + text("\\\\drafts"), Overlap::Same},
        {base + text("\\Drafts\\Sub"), base + text("\\Drafts2\\..\\Drafts"), Overlap::FirstInsideSecond},
        {base + text("\\Drafts"), base + text("\\Drafts2"), Overlap::None},
        {text("\\\\?\\") + base + text("\\Drafts"), base + text("\\Drafts\\Sub\\x"), Overlap::SecondInsideFirst},
        {base.substr(0, 3), base + text("\\Drafts"), Overlap::SecondInsideFirst}, // the drive root
        // Not there yet: compared as texts after the real part, letter case ignored.
        {base + text("\\New\\Part"), base + text("/new/PART/more"), Overlap::SecondInsideFirst},
        {base + text("\\New\\Part"), lower + text("\\NEW\\part"), Overlap::Same},
        {base + text("\\New\\Part"), base + text("\\New\\Parts"), Overlap::None},
    };
    for (const auto& row : rows) {
        std::error_code error;
        // The order of the arguments matters: the result says which of the two lies inside the
        // other.
        EXPECT_EQ(platform::folderOverlap(row.first, row.second, error), row.expected)
            << utf8Of(row.first) << " | " << utf8Of(row.second);
        EXPECT_FALSE(error) << error.message();
    }
}

TEST(WindowsFiles, TimeStepAndFreeSpaceComeFromTheVolume)
{
    WINDOWS_ONLY();
    TempDir dir;
    writeFile(dir / "file.txt", "x");
    // Wine reports its drives as NTFS, as the system drive of Windows is: 100 ns, the step of FILETIME. A path
    // that does not exist is asked about its deepest existing parent (a file in the way included).
    const fs::path paths[] = {dir.path(), dir / "missing/deeper", backslashed(dir / "file.txt/below", "\\"),
                              longForm(dir / nameOf('m', 255) / nameOf('n', 255))};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        // The step is in nanoseconds, and the precision the platform layer works with must not be
        // coarser than the volume's own step.
        EXPECT_EQ(platform::fileSystemTimeStepNs(path.native()), 100);
        EXPECT_EQ(platform::timePrecisionNs(path.native()), 100);
        std::error_code error;
        EXPECT_GT(platform::freeSpace(path.native(), error), 0);
        EXPECT_FALSE(error) << error.message();
        EXPECT_GT(FreeSpaceOf(path, error), 0) << error.message();
    }
}

// --- attributes put back -------------------------------------------------------------------------------------------

TEST(WindowsFiles, AttributesComeBackWhenARemovalFails)
{
    WINDOWS_ONLY();
    TempDir dir;
    REQUIRE_ATTRIBUTES(dir.path());
    std::error_code error;
    for (const std::uint32_t attributes : {kReadOnly, kReadOnly | kHidden, kHidden | kSystem}) {
        SCOPED_TRACE(attributeText(attributes));
        const fs::path file = dir / ("held-" + attributeText(attributes) + ".txt");
        writeFileWith(file, "x", kBaseTimeNs, attributes);
        // Taken before the removal, so that it holds the attributes of the protected file;
        // removeFile gets this description along with the path.
        const EntryInfo info = platform::queryEntry(file.native(), error);
        {
            // The handle does not share deletion, so the removal is refused. The block ends the
            // hold before the second attempt.
            const HeldOpen held(file);
            EXPECT_TRUE(platform::removeFile(file.native(), info));
            // Windows does not delete a read-only file, so that bit has to be cleared before the
            // attempt. After the refusal the file must look as it did before.
            EXPECT_EQ(attributeText(attributesOf(file)), attributeText(attributes));
        }
        // Described without its attributes (a leftover listed by kind only), the file still goes.
        EXPECT_FALSE(platform::removeFile(file.native(), EntryInfo{EntryKind::File, 0, 0, 0}));
        EXPECT_EQ(IsFileOrDir(file), 0);
    }

    const fs::path folder = dir / "folder";
    fs::create_directories(folder);
    // 0 means that nothing was changed; any other value is what restoreFolder needs to put the
    // attributes back.
    EXPECT_EQ(platform::makeFolderRemovable(folder.native()), 0u); // nothing to clear
    setAttributes(folder, kProtected);
    const std::uint32_t kept = attributesOf(folder) & kProtected; // Wine keeps no read-only on folders
    // Hidden at least must have stuck, or clearing and restoring would have nothing to show.
    ASSERT_NE(kept & kHidden, 0u);
    const std::uint32_t previous = platform::makeFolderRemovable(folder.native());
    EXPECT_NE(previous, 0u);
    EXPECT_EQ(attributeText(attributesOf(folder)), attributeText(0));
    platform::restoreFolder(folder.native(), previous);
    EXPECT_EQ(attributeText(attributesOf(folder)), attributeText(kept));

    // Through DeleteFolder: a file that cannot go keeps its folder, and both keep their attributes.
    writeFileWith(folder / "held.txt", "x", kBaseTimeNs, kReadOnly);
    {
        // The held file makes the deletion fail partway, when attributes of the file and its
        // folder may already be cleared, so both are compared with their state before.
        const HeldOpen held(folder / "held.txt");
        EXPECT_FALSE(DeleteFolder(folder, error));
        EXPECT_TRUE(error);
        EXPECT_EQ(attributeText(attributesOf(folder / "held.txt")), attributeText(kReadOnly));
        EXPECT_EQ(attributeText(attributesOf(folder)), attributeText(kept));
    }
    // The handle was closed at the end of the block, so the same call now succeeds on the same
    // protected entries.
    EXPECT_TRUE(DeleteFolder(folder, error)) << error.message();
    EXPECT_EQ(IsFileOrDir(folder), 0);
}

// The system's own error texts reach the log as UTF-8 in the system's language, also where the ANSI code page cannot
// hold that language (std::error_code::message() gives them in the ANSI code page: GBK on a Chinese Windows).
// The Win32 codes of the common failures give their Chinese texts, the system's words after them.
TEST(WindowsFiles, CommonWin32FailuresHaveChineseTexts)
{
    WINDOWS_ONLY();
#ifdef _WIN32
    // Several codes may lead to one failure: two mean Missing and two mean Busy.
    // ERROR_INVALID_PARAMETER is there as a code without a common text.
    const struct
    {
        DWORD code;
        platform::CommonFailure failure;
    } rows[] = {
        {ERROR_FILE_NOT_FOUND, platform::CommonFailure::Missing},
        {ERROR_PATH_NOT_FOUND, platform::CommonFailure::Missing},
        {ERROR_ACCESS_DENIED, platform::CommonFailure::Denied},
        {ERROR_DISK_FULL, platform::CommonFailure::DiskFull},
        {ERROR_WRITE_PROTECT, platform::CommonFailure::ReadOnly},
        {ERROR_FILENAME_EXCED_RANGE, platform::CommonFailure::NameTooLong},
        {ERROR_SHARING_VIOLATION, platform::CommonFailure::Busy},
        {ERROR_LOCK_VIOLATION, platform::CommonFailure::Busy},
        {ERROR_CRC, platform::CommonFailure::InputOutput},
        {ERROR_INVALID_PARAMETER, platform::CommonFailure::None},
    };
    for (const auto& row : rows) {
        const std::error_code error(int(row.code), std::system_category());
        EXPECT_EQ(platform::commonFailure(error), row.failure) << row.code;
        const std::string system = platform::systemErrorText(error);
        // Without a common failure the system's text is passed on unchanged; otherwise it follows
        // in full-width brackets, so the original wording is not lost.
        if (row.failure == platform::CommonFailure::None)
            EXPECT_EQ(platform::errorText(error), system);
        else
            EXPECT_NE(platform::errorText(error).find("（" + system + "）"), std::string::npos) << row.code;
    }
#endif
}

TEST(WindowsFiles, ErrorTextsAreUtf8InTheSystemsLanguage)
{
    WINDOWS_ONLY();
#ifdef _WIN32
    // With MB_ERR_INVALID_CHARS a broken sequence makes the conversion return 0 instead of putting
    // in a replacement character. An empty text is rejected as well.
    const auto validUtf8 = [](const std::string& text) {
        const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
        return !text.empty() && wide > 0;
    };
    const std::error_code denied(ERROR_ACCESS_DENIED, std::system_category());
    const std::string usual = platform::systemErrorText(denied);
    EXPECT_TRUE(validUtf8(usual)) << usual;
    // Windows ends its message texts with a line break, which would split a log line.
    EXPECT_EQ(usual.find_first_of("\r\n"), std::string::npos) << usual;
    // This code belongs to the generic category and not to Win32, so its text is the one the
    // standard library gives.
    EXPECT_EQ(platform::systemErrorText(std::make_error_code(std::errc::no_space_on_device)),
              std::make_error_code(std::errc::no_space_on_device).message());

    // The language is a setting of the thread. It is put back right after the two texts are
    // fetched, before any check or skip could leave the test with it changed.
    const LANGID before = ::GetThreadUILanguage();
    ::SetThreadUILanguage(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    const std::string chinese = platform::systemErrorText(denied);
    const std::string ansi = denied.message();
    ::SetThreadUILanguage(before);
    // Equal texts mean that the switch changed nothing, so the comparisons below would prove
    // nothing.
    if (chinese == usual)
        GTEST_SKIP() << "the system has no Chinese messages here";
    EXPECT_TRUE(validUtf8(chinese)) << chinese;
    // In UTF-8 all bytes of a Chinese character are 0x80 or above. The cast is needed because char
    // may be signed, and such a byte would then be negative and never reach 0x80.
    EXPECT_TRUE(std::any_of(chinese.begin(), chinese.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << chinese;
    EXPECT_NE(chinese, ansi); // what the ANSI code page made of it
#endif
}
