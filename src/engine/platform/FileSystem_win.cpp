// The file-system calls of FileSystem.h on Windows. Every call reaches the file system through the long form of
// its path ("\\?\C:\...", "\\?\UNC\server\share\..."), so that paths beyond MAX_PATH (260) work without the
// system-wide long-path setting; paths handed back (existingRealPath) never carry that prefix.
#include "platform/FileSystem.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace vantor::platform {

namespace {

constexpr std::int64_t kEpochDifference100ns = 116444736000000000ll; // 1601-01-01 to 1970-01-01
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes that make DeleteFileW, RemoveDirectoryW and MoveFileExW refuse, or that the engine clears first.
constexpr DWORD kProtected = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// The attributes SetFileInformationByHandle(FileBasicInfo) may set; the others (folder, reparse point, ...) are
// the file system's.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// ERROR_STOPPED_ON_SYMLINK of the Windows SDK ("The create operation stopped after reaching a symbolic link"), which
// mingw-w64's winerror.h lacks.
constexpr DWORD kStoppedOnLink = 681;

std::error_code systemError(DWORD code)
{
    return {static_cast<int>(code), std::system_category()};
}

std::error_code lastError()
{
    return systemError(::GetLastError());
}

class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (valid())
            ::CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// FILETIME's 100 ns ticks since 1601 as seconds and nanoseconds since 1970: whole seconds first, so that no time
// FILETIME can hold (to the year 30828) overflows.
FileTime toFileTime(std::int64_t ticks)
{
    const std::int64_t since1970 = ticks - kEpochDifference100ns;
    std::int64_t seconds = since1970 / 10'000'000;
    std::int64_t rest = since1970 % 10'000'000;
    if (rest < 0) {
        rest += 10'000'000;
        --seconds;
    }
    return {seconds, static_cast<std::int32_t>(rest * 100)};
}

std::int64_t ticksOf(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

EntryInfo makeInfo(DWORD attributes, std::int64_t size, std::int64_t writeTicks)
{
    EntryInfo info;
    // Reparse points (symbolic links, junctions, cloud placeholders) are never entered.
    info.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::Link
                : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::Folder
                                                             : EntryKind::File;
    info.size = size;
    info.writeTime = toFileTime(writeTicks);
    info.attributes = attributes;
    return info;
}

std::int64_t sizeOf(DWORD high, DWORD low)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

bool isMissing(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH || code == ERROR_BAD_PATHNAME || code == ERROR_INVALID_DRIVE;
}

bool startsWith(NativeView text, NativeView prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The long form of `path`: normalised first (Windows leaves "\\?\" paths as they are: GetFullPathNameW makes a
// relative path absolute, turns '/' into '\', removes "." and ".." and doubled separators), then prefixed. A path
// already in that form stays; a path that cannot be normalised is passed on, for the call to say why.
NativeString longPath(const NativeString& path)
{
    if (path.empty() || startsWith(path, L"\\\\?\\"))
        return path;
    // GetFullPathNameW writes behind room for the longest prefix ("\\?\UNC\"), so one buffer does.
    constexpr std::size_t kRoom = 8;
    NativeString result;
    DWORD capacity = static_cast<DWORD>(path.size() + MAX_PATH);
    for (;;) {
        result.resize(kRoom + capacity);
        const DWORD length = ::GetFullPathNameW(path.c_str(), capacity, result.data() + kRoom, nullptr);
        if (length == 0)
            return path;
        if (length < capacity) {
            result.resize(kRoom + length);
            break;
        }
        capacity = length; // too small: `length` counts the terminating zero
    }
    const NativeView full = NativeView(result).substr(kRoom);
    if (full.size() >= 2 && full[1] == L':') {
        result.erase(0, kRoom - 4); // "C:\..." -> "\\?\C:\..."
        result.replace(0, 4, L"\\\\?\\");
    } else if (startsWith(full, L"\\\\.\\") || startsWith(full, L"\\\\?\\")) {
        result.erase(0, kRoom); // a device path, already normalised: "\\.\" and "\\?\" name the same
        result[2] = L'?';
    } else if (startsWith(full, L"\\\\")) {
        result.erase(0, 2); // "\\server\share\..." -> "\\?\UNC\server\share\..."
        result.replace(0, 8, L"\\\\?\\UNC\\");
    } else {
        result.erase(0, kRoom);
    }
    return result;
}

// Length of the root of a long path that no component may take away: "\\?\C:\", "\\?\UNC\server\share\",
// "\\?\Volume{...}\"; 0 for a path not in that form.
std::size_t longRootLength(NativeView path)
{
    if (!startsWith(path, L"\\\\?\\"))
        return 0;
    std::size_t i = 4;
    const bool unc = path.size() >= 8 && (path[4] == L'U' || path[4] == L'u') && (path[5] == L'N' || path[5] == L'n') &&
                     (path[6] == L'C' || path[6] == L'c') && path[7] == L'\\';
    if (unc)
        i = 8;
    for (int part = 0; part < (unc ? 2 : 1) && i < path.size(); ++part) {
        while (i < path.size() && path[i] != L'\\')
            ++i;
        if (i < path.size())
            ++i;
    }
    return i;
}

void trimTrailingSeparators(NativeString& path)
{
    const std::size_t root = longRootLength(path);
    while (path.size() > std::max<std::size_t>(root, 1) && path.back() == L'\\')
        path.pop_back();
}

// `path` (a long path) cut to its parent; false at the root.
bool toParent(NativeString& path)
{
    trimTrailingSeparators(path);
    const std::size_t root = longRootLength(path);
    if (path.size() <= root)
        return false;
    const std::size_t slash = path.rfind(L'\\');
    if (slash == NativeString::npos)
        return false;
    path.resize(std::max(slash, root));
    return true;
}

NativeString parentOf(const NativeString& path)
{
    NativeString parent = path;
    return toParent(parent) ? parent : NativeString();
}

// A path handed back to callers: without "\\?\" ("\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" ->
// "\\server\share"). A volume without a drive letter keeps the form "\\?\Volume{...}\".
NativeString withoutLongPrefix(NativeString path)
{
    if (startsWith(path, L"\\\\?\\UNC\\"))
        return path.erase(2, 6);
    if (startsWith(path, L"\\\\?\\") && path.size() >= 6 && path[5] == L':')
        return path.erase(0, 4);
    return path;
}

HANDLE openEntry(const NativeString& longName, DWORD access, bool followLinks)
{
    return ::CreateFileW(longName.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// Sets the attributes of the entry itself (a link's own, never its target's, as SetFileAttributesW might).
bool setEntryAttributes(const NativeString& longName, DWORD attributes)
{
    const Handle entry(openEntry(longName, FILE_WRITE_ATTRIBUTES, false));
    if (!entry.valid())
        return false;
    FILE_BASIC_INFO basic{}; // times of 0: left as they are
    basic.FileAttributes = (attributes & kSettable) ? (attributes & kSettable) : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic) != 0;
}

// A folder, or a link that leads to one.
bool leadsToFolder(const NativeString& longName, DWORD attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const Handle entry(openEntry(longName, FILE_READ_ATTRIBUTES, true));
    BY_HANDLE_FILE_INFORMATION data;
    return entry.valid() && ::GetFileInformationByHandle(entry.get(), &data) &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The deepest part of `longName` that exists and passes `accept`; false when none does (the error of the root then).
template <class Accept>
bool deepestExisting(NativeString& longName, Accept accept, DWORD& code)
{
    for (;;) {
        const DWORD attributes = ::GetFileAttributesW(longName.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && accept(attributes))
            return true;
        code = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY;
        if (!toParent(longName))
            return false;
    }
}

// Removes a temporary file of the copy (or the link CopyFileExW made), whatever its attributes.
void removeTemp(const NativeString& longName)
{
    const DWORD attributes = ::GetFileAttributesW(longName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (attributes & kProtected)
        setEntryAttributes(longName, attributes & ~kProtected);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        ::RemoveDirectoryW(longName.c_str());
    else
        ::DeleteFileW(longName.c_str());
}

// The final path of an open handle ("\\?\C:\..."), or empty with the system's code.
NativeString finalPathOf(HANDLE handle, DWORD flags, DWORD& code)
{
    NativeString buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), flags);
        if (length == 0) {
            code = ::GetLastError();
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length); // too small: `length` counts the terminating zero
    }
}

// The final path from the volume's drive and the handle's path on that volume, for where GetFinalPathNameByHandleW
// gives up (Wine's stops at MAX_PATH). Only when the drive of `longName` holds the file (same volume serial number;
// a junction to another volume fails here), and only for drive letters.
NativeString pathOnDrive(HANDLE handle, const NativeString& longName, DWORD& code)
{
    BY_HANDLE_FILE_INFORMATION data;
    NativeString root(longName.size() + 1, L'\0');
    DWORD serial = 0;
    if (!::GetFileInformationByHandle(handle, &data) ||
        !::GetVolumePathNameW(longName.c_str(), root.data(), static_cast<DWORD>(root.size())))
        return {};
    root = withoutLongPrefix(root.substr(0, root.find(L'\0')));
    if (root.size() != 3 || root[1] != L':' || !::GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr,
                                                                         nullptr, nullptr, 0) ||
        serial != data.dwVolumeSerialNumber)
        return {};
    constexpr DWORD kBytes = sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t);
    const std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[kBytes / sizeof(std::uint64_t) + 1]);
    auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.get());
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, name, kBytes)) {
        code = ::GetLastError();
        return {};
    }
    // The name on the volume begins with its separator: "\users\...".
    return root.substr(0, 2) + NativeString(name->FileName, name->FileNameLength / sizeof(wchar_t));
}

bool equalsIgnoringCase(const wchar_t* a, const wchar_t* b)
{
    return ::CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

std::int64_t timeStepOfFileSystem(const wchar_t* name)
{
    if (equalsIgnoringCase(name, L"FAT") || equalsIgnoringCase(name, L"FAT12") || equalsIgnoringCase(name, L"FAT16") ||
        equalsIgnoringCase(name, L"FAT32"))
        return 2'000'000'000;
    if (equalsIgnoringCase(name, L"exFAT"))
        return 10'000'000;
    return 100; // NTFS, ReFS, SMB shares and the rest: FILETIME's own step
}

struct ProgressContext
{
    FunctionRef<bool()>* keepGoing;
    ULONGLONG lastCall;
    CopyProgress* progress;
};

DWORD CALLBACK copyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                            HANDLE, HANDLE, LPVOID data)
{
    auto* context = static_cast<ProgressContext*>(data);
    // Bytes of this attempt so far; a new attempt (another temporary name) starts again from 0.
    if (context->progress && transferred.QuadPart > context->progress->added)
        context->progress->add(transferred.QuadPart - context->progress->added);
    // CopyFileExW reports about every megabyte; the hook runs at most every 20 ms, the stop check every time.
    const ULONGLONG now = ::GetTickCount64();
    if (now - context->lastCall >= 20) {
        context->lastCall = now;
        if (!(*context->keepGoing)())
            return PROGRESS_CANCEL;
    }
    return PROGRESS_CONTINUE;
}

// Whether the entry open as `handle` (opened without following) is a link: a symbolic link, junction or mount point
// (a name surrogate), not a reparse point that only adds data to a real file or folder (cloud files, deduplication).
bool isLinkItself(HANDLE handle, FILE_ATTRIBUTE_TAG_INFO& tag)
{
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        tag.FileAttributes = 0;
        return false;
    }
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

} // namespace

// The listing gives everything at no extra cost here: `detail` changes nothing.
std::error_code listFolder(const NativeString& folder, FunctionRef<bool(NativeView, const EntryInfo&)> onEntry,
                           ListDetail /*detail*/)
{
    NativeString path = longPath(folder);
    trimTrailingSeparators(path);
    // A link or junction in the folder's place is not entered. The open handle decides on Windows: it is the entry
    // itself, so no gap is left between the check and the listing. Wine opens what its links lead to even with
    // FILE_FLAG_OPEN_REPARSE_POINT but shows them as reparse points in the name's attributes: those count there.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return systemError(ERROR_DIRECTORY);
    const Handle dir(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!dir.valid())
        return lastError();
    FILE_ATTRIBUTE_TAG_INFO opened;
    const bool link = isLinkItself(dir.get(), opened);
    if (opened.FileAttributes == 0)
        return lastError();
    if (link || (!(opened.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        return systemError(kStoppedOnLink);
    if (!(opened.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return systemError(ERROR_DIRECTORY);

    // The listing of the open folder, in 64 KiB batches (as FindFirstFileExW's large fetch).
    constexpr DWORD kBytes = 64 * 1024;
    const std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[kBytes / sizeof(std::uint64_t)]);
    for (bool first = true;; first = false) {
        if (!::GetFileInformationByHandleEx(dir.get(), FileFullDirectoryInfo, buffer.get(), kBytes)) {
            const DWORD code = ::GetLastError();
            // A drive root has no "." and "..": when empty, its first batch finds nothing.
            return code == ERROR_NO_MORE_FILES || (first && code == ERROR_FILE_NOT_FOUND) ? std::error_code()
                                                                                          : systemError(code);
        }
        const auto* bytes = reinterpret_cast<const char*>(buffer.get());
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes);
            const NativeView name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                if (!onEntry(name, makeInfo(entry->FileAttributes, entry->EndOfFile.QuadPart,
                                            entry->LastWriteTime.QuadPart)))
                    return {};
            }
            if (entry->NextEntryOffset == 0)
                break;
            bytes += entry->NextEntryOffset;
        }
    }
}

EntryInfo queryEntry(const NativeString& path, std::error_code& error)
{
    error.clear();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(longPath(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = ::GetLastError();
        if (!isMissing(code))
            error = systemError(code);
        return {};
    }
    return makeInfo(data.dwFileAttributes, sizeOf(data.nFileSizeHigh, data.nFileSizeLow), ticksOf(data.ftLastWriteTime));
}

EntryInfo queryTarget(const NativeString& path, std::error_code& error)
{
    error.clear();
    const Handle entry(openEntry(longPath(path), FILE_READ_ATTRIBUTES, true));
    BY_HANDLE_FILE_INFORMATION data;
    if (entry.valid() && ::GetFileInformationByHandle(entry.get(), &data)) {
        // The end of the way: a file or a folder, whatever reparse point (a cloud placeholder) it may also be.
        EntryInfo info = makeInfo(data.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT,
                                  sizeOf(data.nFileSizeHigh, data.nFileSizeLow), ticksOf(data.ftLastWriteTime));
        info.attributes = data.dwFileAttributes;
        return info;
    }
    const DWORD code = ::GetLastError();
    // Nothing at the end of the way (a link to nothing, in a loop, or of a kind this system cannot follow): the
    // entry itself says whether a link is there or nothing is.
    if (isMissing(code) || code == ERROR_CANT_RESOLVE_FILENAME || code == ERROR_CANT_ACCESS_FILE ||
        code == ERROR_SYMLINK_CLASS_DISABLED)
        return queryEntry(path, error);
    error = systemError(code);
    return {};
}

NativeString existingRealPath(const NativeString& path, std::error_code& error)
{
    error.clear();
    if (path.empty())
        return {};
    const NativeString full = longPath(path);
    const Handle entry(openEntry(full, FILE_READ_ATTRIBUTES, true));
    if (!entry.valid()) {
        const DWORD code = ::GetLastError();
        if (!isMissing(code))
            error = systemError(code);
        return {};
    }
    DWORD code = 0;
    NativeString real = finalPathOf(entry.get(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, code);
    if (real.empty() && code == ERROR_PATH_NOT_FOUND) // a volume mounted in a folder only, without a drive letter
        real = finalPathOf(entry.get(), FILE_NAME_NORMALIZED | VOLUME_NAME_GUID, code);
    if (real.empty())
        real = pathOnDrive(entry.get(), full, code);
    if (real.empty()) {
        error = systemError(code);
        return {};
    }
    return withoutLongPrefix(std::move(real));
}

FileId fileIdOf(const NativeString& path)
{
    if (path.empty())
        return {};
    const Handle entry(openEntry(longPath(path), FILE_READ_ATTRIBUTES, true));
    BY_HANDLE_FILE_INFORMATION data;
    if (!entry.valid() || !::GetFileInformationByHandle(entry.get(), &data))
        return {};
    return {data.dwVolumeSerialNumber, (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow,
            true};
}

bool namesFoldCase(const NativeString&)
{
    return true; // NTFS, FAT and exFAT as Windows uses them; per-folder case sensitivity is left aside
}

std::int64_t fileSystemTimeStepNs(const NativeString& path)
{
    NativeString existing = longPath(path.empty() ? NativeString(L".") : path);
    DWORD code = 0;
    if (!deepestExisting(existing, [](DWORD) { return true; }, code))
        return 1;
    // Asked of the entry itself, so that a junction onto another volume answers for that volume.
    wchar_t name[MAX_PATH + 1] = {};
    const Handle entry(openEntry(existing, FILE_READ_ATTRIBUTES, true));
    if (entry.valid() &&
        ::GetVolumeInformationByHandleW(entry.get(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
        return timeStepOfFileSystem(name);
    NativeString root(existing.size() + 1, L'\0');
    if (::GetVolumePathNameW(existing.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
        ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
        return timeStepOfFileSystem(name);
    return 1;
}

std::int64_t freeSpace(const NativeString& folder, std::error_code& error)
{
    error.clear();
    NativeString existing = longPath(folder.empty() ? NativeString(L".") : folder);
    DWORD code = 0;
    if (!deepestExisting(existing, [](DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; },
                         code)) {
        error = systemError(code);
        return -1;
    }
    if (existing.back() != L'\\')
        existing.push_back(L'\\'); // a share's root needs it
    ULARGE_INTEGER available;
    if (!::GetDiskFreeSpaceExW(existing.c_str(), &available, nullptr, nullptr)) {
        error = lastError();
        return -1;
    }
    return static_cast<std::int64_t>(
        std::min<ULONGLONG>(available.QuadPart, static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max())));
}

std::error_code removeFile(const NativeString& path, const EntryInfo& info)
{
    const NativeString full = longPath(path);
    DWORD attributes = info.attributes;
    for (int attempt = 0;; ++attempt) {
        const bool cleared = (attributes & kProtected) && setEntryAttributes(full, attributes & ~kProtected);
        // A link to a folder (symbolic link or junction) is removed as a folder; what it points to is untouched.
        const bool folderLink = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folderLink ? ::RemoveDirectoryW(full.c_str()) : ::DeleteFileW(full.c_str()))
            return {};
        const DWORD code = ::GetLastError();
        if (cleared)
            setEntryAttributes(full, attributes);
        // Refused for a reason the caller's data did not show (a read-only file, a link to a folder, described
        // without its attributes): once more with the entry's own.
        const DWORD current = attempt == 0 && code == ERROR_ACCESS_DENIED ? ::GetFileAttributesW(full.c_str())
                                                                          : INVALID_FILE_ATTRIBUTES;
        const DWORD telling = kProtected | FILE_ATTRIBUTE_DIRECTORY;
        if (current == INVALID_FILE_ATTRIBUTES || (current & telling) == (attributes & telling) ||
            ((current & FILE_ATTRIBUTE_DIRECTORY) && !(current & FILE_ATTRIBUTE_REPARSE_POINT)))
            return systemError(code);
        attributes = current;
    }
}

std::error_code renameEntry(const NativeString& from, const NativeString& to)
{
    // Without MOVEFILE_COPY_ALLOWED: another volume is an error, never a copy; without REPLACE_EXISTING: an existing
    // target is an error.
    return ::MoveFileExW(longPath(from).c_str(), longPath(to).c_str(), 0) ? std::error_code() : lastError();
}

bool isOtherFileSystem(const std::error_code& error)
{
    return error.category() == std::system_category() && error.value() == ERROR_NOT_SAME_DEVICE;
}

std::error_code removeEmptyFolder(const NativeString& path)
{
    return ::RemoveDirectoryW(longPath(path).c_str()) ? std::error_code() : lastError();
}

std::uint32_t makeFolderRemovable(const NativeString& path)
{
    const NativeString full = longPath(path);
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & kProtected) ||
        !setEntryAttributes(full, attributes & ~kProtected))
        return 0;
    return attributes & kProtected; // never 0 here
}

void restoreFolder(const NativeString& path, std::uint32_t previous)
{
    if (!(previous & kProtected))
        return;
    const NativeString full = longPath(path);
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) // gone: removed after all
        setEntryAttributes(full, attributes | (previous & kProtected));
}

namespace {

// Makes one folder: no error when a folder (or a link to one) is there afterwards.
std::error_code makeFolder(const NativeString& longName)
{
    if (::CreateDirectoryW(longName.c_str(), nullptr))
        return {};
    const std::error_code error = lastError();
    // Something there already, or the call refused (a drive root): a folder will do, anything else is in the way.
    const DWORD attributes = ::GetFileAttributesW(longName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return error;
    if (leadsToFolder(longName, attributes))
        return {};
    return std::make_error_code(std::errc::not_a_directory);
}

bool parentMissing(const std::error_code& error)
{
    return error.category() == std::system_category() &&
           (error.value() == ERROR_PATH_NOT_FOUND || error.value() == ERROR_FILE_NOT_FOUND);
}

} // namespace

std::error_code createFolders(const NativeString& path)
{
    if (path.empty())
        return std::make_error_code(std::errc::invalid_argument);
    NativeString full = longPath(path);
    trimTrailingSeparators(full);
    const std::error_code error = makeFolder(full);
    if (!error || !parentMissing(error))
        return error;
    // Up to the deepest part that exists, then down again making the missing parts (no recursion: a long path
    // may have thousands of parts).
    std::vector<std::size_t> missing{full.size()};
    NativeString part = full;
    for (;;) {
        if (!toParent(part))
            return error; // the root itself is missing: a drive or share that is not there
        const std::error_code partError = makeFolder(part);
        if (!partError)
            break;
        if (!parentMissing(partError))
            return partError;
        missing.push_back(part.size());
    }
    for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
        part.assign(full, 0, *end);
        if (auto makeError = makeFolder(part))
            return makeError;
    }
    return {};
}

bool folderNeedsOpening(const EntryInfo&)
{
    return false; // the read-only attribute of a folder keeps no file out
}

std::error_code copyFolderAttributes(const NativeString&, const EntryInfo&)
{
    // Nothing: the copy's access rights are inherited where it lies (as with Explorer's copy), and a folder's
    // read-only and system attributes mark customised folders (desktop.ini), not rights worth carrying over.
    return {};
}

bool folderAttributesMatch(const EntryInfo&, const EntryInfo&, std::int64_t)
{
    return true;
}

bool isReadOnly(const EntryInfo& info)
{
    return info.kind == EntryKind::File && (info.attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

CopyResult copyFileFailSafe(const NativeString& source, const EntryInfo& sourceInfo, const NativeString& target,
                            FunctionRef<bool()> keepGoing, std::error_code& error, CopyProgress* progress)
{
    error.clear();
    if (sourceInfo.kind != EntryKind::File && sourceInfo.kind != EntryKind::Link) {
        error = notRegularFileError();
        return CopyResult::Failed;
    }
    // Asked before anything is done, as on POSIX: Wine's CopyFileExW never calls its progress routine.
    if (!keepGoing())
        return CopyResult::Stopped;
    const NativeString from = longPath(source);
    const NativeString to = longPath(target);
    NativeString temp;
    ProgressContext context{&keepGoing, ::GetTickCount64(), progress};
    DWORD flags = COPY_FILE_FAIL_IF_EXISTS;
    if (sourceInfo.kind == EntryKind::Link)
        flags |= COPY_FILE_COPY_SYMLINK;
    bool madeParents = false;
    // CopyFileExW keeps the last-write time and the attributes (read-only, hidden, system, archive).
    for (int attempt = 0;; ++attempt) {
        makeTempPath(to, temp);
        BOOL cancel = FALSE;
        if (::CopyFileExW(from.c_str(), temp.c_str(), copyProgress, &context, &cancel, flags))
            break;
        const DWORD code = ::GetLastError();
        if (code == ERROR_REQUEST_ABORTED) {
            removeTemp(temp);
            return CopyResult::Stopped;
        }
        const bool nameTaken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        if (nameTaken && attempt < 16)
            continue;
        // A missing folder on the way: the target's is made (once), then the copy is tried once more — also when
        // another copy made it meanwhile; a missing source folder then fails as before.
        if (code == ERROR_PATH_NOT_FOUND && !madeParents) {
            madeParents = true;
            const NativeString parent = parentOf(to);
            if (!parent.empty() && ::GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES) {
                if (auto ec = createFolders(parent)) {
                    error = ec;
                    return CopyResult::Failed;
                }
            }
            continue;
        }
        error = systemError(code);
        if (!nameTaken) // never another's file
            removeTemp(temp);
        return CopyResult::Failed;
    }

    // The target is replaced as an entry, never written through. A link to a folder (or a junction) cannot be
    // renamed over: it is set aside under a temporary name and removed, as a link, once the copy is in its place.
    // Only a link itself is set aside, as the entry opened without following shows it: never a folder that is a
    // reparse point of another kind (a cloud folder), nor what Wine's links lead to (Wine opens through them, and
    // would rename what they lead to).
    const DWORD old = ::GetFileAttributesW(to.c_str());
    NativeString aside;
    bool cleared = false;
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_REPARSE_POINT) && (old & FILE_ATTRIBUTE_DIRECTORY)) {
        bool link = false;
        {
            const Handle entry(openEntry(to, FILE_READ_ATTRIBUTES, false));
            FILE_ATTRIBUTE_TAG_INFO tag;
            link = entry.valid() && isLinkItself(entry.get(), tag);
        }
        if (link) {
            makeTempPath(to, aside);
            if (!::MoveFileExW(to.c_str(), aside.c_str(), 0)) {
                error = lastError();
                removeTemp(temp);
                return CopyResult::Failed;
            }
        }
    } else if (old != INVALID_FILE_ATTRIBUTES && (old & kProtected)) {
        // A read-only, hidden or system target refuses to be replaced until its attributes are cleared.
        cleared = setEntryAttributes(to, old & ~kProtected);
    }
    if (!::MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = lastError();
        if (!aside.empty())
            ::MoveFileExW(aside.c_str(), to.c_str(), 0);
        else if (cleared)
            setEntryAttributes(to, old);
        removeTemp(temp);
        return CopyResult::Failed;
    }
    if (!aside.empty())
        ::RemoveDirectoryW(aside.c_str()); // the link alone; one left behind is a link the source lacks: stale
    return CopyResult::Done;
}

bool sameName(NativeView a, NativeView b)
{
    if (a.size() != b.size())
        return false;
    // '/' and '\' alike, then the ordinal comparison that ignores case as NTFS does (for every letter).
    NativeString x(a), y(b);
    for (auto* text : {&x, &y})
        for (auto& c : *text)
            if (c == L'/')
                c = L'\\';
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

void appendUtf8(std::string& out, NativeView text)
{
    if (text.empty())
        return;
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(length));
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data() + start, length, nullptr,
                          nullptr);
}

CommonFailure systemFailure(int code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return CommonFailure::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return CommonFailure::Denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return CommonFailure::DiskFull;
    case ERROR_WRITE_PROTECT:
        return CommonFailure::ReadOnly;
    case ERROR_FILENAME_EXCED_RANGE:
        return CommonFailure::NameTooLong;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return CommonFailure::Busy;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
        return CommonFailure::InputOutput;
    default:
        return CommonFailure::None;
    }
}

std::string systemErrorText(const std::error_code& error)
{
    if (error.category() != std::system_category())
        return error.message();
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, static_cast<DWORD>(error.value()), 0,
                                          reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return error.message();
    NativeView text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.remove_suffix(1); // as message() gives it: without the line break and the full stop
    std::string out;
    appendUtf8(out, text);
    ::LocalFree(buffer);
    return out;
}

} // namespace vantor::platform
