#pragma once

// The file-system calls the transfer engine needs, with one implementation per platform
// (FileSystem_posix.cpp, FileSystem_win.cpp). Paths are native strings so that the hot loops can reuse one
// buffer instead of building a std::filesystem::path per file.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace vantor::platform {

using NativeChar = std::filesystem::path::value_type;
using NativeString = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<NativeChar>;
inline constexpr NativeChar kSeparator = std::filesystem::path::preferred_separator;

// A non-owning reference to a callable; cheaper than std::function and never allocates.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)>
{
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
    FunctionRef(F&& f) noexcept // NOLINT: implicit on purpose
        : m_object(const_cast<void*>(static_cast<const void*>(std::addressof(f))))
        , m_call([](void* object, Args... args) -> R {
            return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        })
    {
    }
    R operator()(Args... args) const { return m_call(m_object, std::forward<Args>(args)...); }

private:
    void* m_object;
    R (*m_call)(void*, Args...);
};

enum class EntryKind : std::uint8_t {
    Missing,
    File,
    Folder,
    Link,    // symbolic link, junction or other reparse point: never followed, handled like a file
    Special, // FIFO, socket or device (POSIX): never opened, never copied
};

// A last-write time as the file systems keep it: whole seconds since 1970 UTC (negative before it) and the
// nanoseconds within that second (0 to 999'999'999), apart, so that every time a file system can hold fits
// (64-bit nanoseconds end in 2262, and their differences overflow beyond 292 years). Ordered as times are.
struct FileTime
{
    std::int64_t sec = 0;
    std::int32_t nsec = 0;
    auto operator<=>(const FileTime&) const = default;
};
// Whether two times lie less than `stepNs` nanoseconds apart (1: equal), for any two times, however far apart.
bool timesWithin(FileTime a, FileTime b, std::int64_t stepNs);

// What one metadata query (or the listing itself) tells about an entry.
struct EntryInfo
{
    EntryKind kind = EntryKind::Missing;
    std::int64_t size = 0;
    FileTime writeTime;           // last-write time, at the file system's own precision
    std::uint32_t attributes = 0; // st_mode on POSIX, FILE_ATTRIBUTE_* on Windows
};

// How much a listing must tell: everything, or the kind of each entry only (where the listing's own type field
// gives it, POSIX then spares one metadata query per entry; size, time and attributes are then 0).
enum class ListDetail : std::uint8_t { Full, KindOnly };

// Lists `folder` (no "." and ".."), in the order the OS returns the entries, calling `onEntry` for each one
// with the data the listing gives (one metadata query per entry at most). `onEntry` returns false to stop.
// Entries that vanish while listed are left out. A `folder` whose last part is a link or junction is not listed
// (an error: the walks never follow links); links in the parts before it are the caller's choice.
std::error_code listFolder(const NativeString& folder, FunctionRef<bool(NativeView name, const EntryInfo& info)> onEntry,
                           ListDetail detail = ListDetail::Full);

// Metadata of `path` itself (links not followed). Nothing there is kind Missing without an error; an entry that
// cannot be examined (permission denied, I/O error) sets `error`.
EntryInfo queryEntry(const NativeString& path, std::error_code& error);
// Metadata of what `path` points to: a link or junction is followed to its end; a link that leads nowhere is kind
// Link (something is there, nothing can be read through it).
EntryInfo queryTarget(const NativeString& path, std::error_code& error);

// The real path of an existing entry: absolute, every link and junction on the way resolved, "." and ".." and
// doubled separators gone (POSIX realpath; Windows the final path of an open handle, without the "\\?\" prefix).
// Empty without an error when nothing is there.
NativeString existingRealPath(const NativeString& path, std::error_code& error);
// The real path of `path` whether or not it exists: the real path of the deepest part that exists, with the rest
// appended ("." dropped, ".." taking off the part before it).
NativeString realPath(const NativeString& path, std::error_code& error);

// Identifies a file or folder independently of the path that reaches it (device and inode; volume serial number
// and file index). `valid` is false when nothing is there.
struct FileId
{
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool valid = false;
    bool operator==(const FileId&) const = default;
};
// Links followed.
FileId fileIdOf(const NativeString& path);

enum class Overlap : std::uint8_t { None, Same, FirstInsideSecond, SecondInsideFirst };
// Whether two folders (or files) are one, or one lies inside the other, decided on the real folders: links and
// junctions resolved, "." and ".." and doubled separators removed, and each folder on the way compared by identity
// (so letter case counts only where the file system lets it). Parts that do not exist yet are compared as texts
// after the real path of the part that exists (letter case ignored on Windows).
Overlap folderOverlap(const NativeString& first, const NativeString& second, std::error_code& error);

// The step, in nanoseconds, in which the file system that holds `path` keeps last-write times: 1 where it keeps
// nanoseconds, 100 on NTFS and SMB shares, 10 ms on exFAT, 2 s on FAT. Read from the file system's type; a path
// that does not exist is asked about its deepest existing parent; 1 when nothing can be asked.
std::int64_t timePrecisionNs(const NativeString& path);
// The same from the platform alone (no probe); timePrecisionNs asks the probe first when one is set.
std::int64_t fileSystemTimeStepNs(const NativeString& path);
// For tests: a routine that answers timePrecisionNs (a result of 0 or less: ask the file system). nullptr removes it.
using PrecisionProbe = std::int64_t (*)(const NativeString& path);
void setTimePrecisionProbe(PrecisionProbe probe);

// Whether the file system that holds `path` (its deepest existing parent) takes names that differ only in letter
// case for one name: Windows, macOS by default, FAT, exFAT, NTFS and SMB shares. False when it cannot be asked.
bool namesFoldCase(const NativeString& path);

// Bytes the current user may still write on the file system of `folder` (its deepest existing parent when it does
// not exist yet).
std::int64_t freeSpace(const NativeString& folder, std::error_code& error);

// The error of an entry that is not a regular file, folder or link ("不是普通文件").
std::error_code notRegularFileError();
// The error of a source and target that are one folder or lie one inside the other.
std::error_code overlapError();

// Removes a file or a link (the link itself, also a link to a folder), clearing the read-only attribute first
// (and putting it back when the removal fails).
std::error_code removeFile(const NativeString& path, const EntryInfo& info);
std::error_code removeEmptyFolder(const NativeString& path);
// Renames `from` to `to` on one file system (an entry moves as a whole; nothing is copied). `to` must not exist.
// Across file systems: an error (EXDEV / ERROR_NOT_SAME_DEVICE), see isOtherFileSystem.
std::error_code renameEntry(const NativeString& from, const NativeString& to);
bool isOtherFileSystem(const std::error_code& error);
// Gives the folder's owner the rights needed to empty it or write into it (POSIX) / clears its attributes
// (Windows). Returns what restoreFolder needs to put them back when the folder then cannot be removed, or once it
// has been written into; 0 when nothing was changed.
std::uint32_t makeFolderRemovable(const NativeString& path);
void restoreFolder(const NativeString& path, std::uint32_t previous);
// Whether the folder described by `info` (with its mode: a full listing or query) keeps its owner from writing into
// it or removing from it until makeFolderRemovable opens it: POSIX, when the owner lacks read, write or search
// permission (the copy of a read-only source folder is such a folder; root is not kept out, but is treated alike).
// Windows: never, a folder's read-only attribute keeps no file out.
bool folderNeedsOpening(const EntryInfo& info);
// Gives `folder` the permission bits and last-write time of the source folder described by `source`, as cp -a and
// rsync -a do: POSIX, chmod then utimensat on the folder itself. A file system without POSIX permissions (FAT,
// exFAT, many shares), a folder of another owner and a folder that is not there are no error. Windows: nothing is
// done (no error): the copy's access rights are those it inherits where it lies, as with Explorer's copy, and its
// attributes and time are the file system's.
std::error_code copyFolderAttributes(const NativeString& folder, const EntryInfo& source);
// Whether the folder described by `copy` has what copyFolderAttributes would give it from `source`: the same
// permission bits and the time to within `timeStepNs`. Windows: always.
bool folderAttributesMatch(const EntryInfo& copy, const EntryInfo& source, std::int64_t timeStepNs);
// Creates the folder and its missing parents.
std::error_code createFolders(const NativeString& path);
// A file that DeleteTree leaves alone.
bool isReadOnly(const EntryInfo& info);

enum class CopyResult { Done, Failed, Stopped };

// Where a copy reports the bytes it has written, as it writes them: each step is added to `added` and to `*total`
// (when set), which another thread may read meanwhile.
struct CopyProgress
{
    std::atomic<std::int64_t>* total = nullptr;
    std::int64_t added = 0;
    void add(std::int64_t bytes)
    {
        added += bytes;
        if (total)
            total->fetch_add(bytes, std::memory_order_relaxed);
    }
};

// Copies `source` (described by `sourceInfo`, a link copied as a link) over `target` through a temporary file
// beside the target, keeping the last-write time exactly and the permissions / attributes; the target's parent
// folders are made when missing. `keepGoing` is called at least every 50 ms during the copy; when it returns
// false the copy stops. A failed or stopped copy removes the temporary file and leaves the target as it was.
// A source that is not a regular file, folder or link (FIFO, socket, device) is never opened: Failed with
// notRegularFileError(). The target is replaced as an entry: a link there is replaced, never written through.
// `progress` (when given) gets the bytes of the file as they are written (a link's none).
CopyResult copyFileFailSafe(const NativeString& source, const EntryInfo& sourceInfo, const NativeString& target,
                            FunctionRef<bool()> keepGoing, std::error_code& error, CopyProgress* progress = nullptr);

// Temporary files of the fail-safe copy are named ".vantor-tmp-<8 hex digits>", whatever the target's name, so a
// name of the longest length the file system allows can still be copied; ".<name>.vantor-tmp-<8 hex digits>", the
// form of earlier versions, is recognised too.
bool isTempName(NativeView name);
// A leftover of the fail-safe copy (a stopped or killed run): a regular file with a temporary name. A folder, link
// or anything else of such a name is a user's entry like any other.
inline bool isLeftover(NativeView name, const EntryInfo& info)
{
    return info.kind == EntryKind::File && isTempName(name);
}

// `path` without its trailing separators ('/' and, on Windows, '\'), for queries on the entry itself. A root
// keeps its separator: "/" and "C:\" (without it, "C:" would name the current folder of drive C).
NativeString withoutTrailingSeparators(NativeString path);
// Writes a fresh temporary path for `target` into `out` (same folder, a name of bounded length).
void makeTempPath(const NativeString& target, NativeString& out);

// Whether two names (or paths) name the same thing as the file system compares them by text: byte for byte on
// POSIX; on Windows without regard to letter case (all letters, as NTFS does) and with '/' and '\' alike.
bool sameName(NativeView a, NativeView b);

// Appends `text` to `out` as UTF-8.
void appendUtf8(std::string& out, NativeView text);

// The system's own words for `error`, as UTF-8 (the engine's failure texts are UTF-8 everywhere). On Windows the
// system's messages are read as UTF-16 and converted (std::error_code::message() gives them in the ANSI code page,
// which a Chinese Windows writes as GBK); elsewhere, and for the engine's own errors, message().
std::string systemErrorText(const std::error_code& error);

// The failures that users meet most, whatever the system's code for them.
enum class CommonFailure : std::uint8_t {
    None,           // none of these (or no error)
    Missing,        // no such file or folder (also a missing drive on Windows)
    Denied,         // access denied, operation not permitted
    DiskFull,       // no space left, quota exceeded
    ReadOnly,       // read-only file system, write-protected medium
    NameTooLong,    // a name or path too long
    Busy,           // in use by another program (Windows' sharing and lock violations), a busy device
    InputOutput,    // a read or write error of the device
    NotRegularFile, // notRegularFileError()
};
CommonFailure commonFailure(const std::error_code& error);
// Its parts: a code of the system's category (errno values on POSIX, Win32 codes on Windows), an errno value.
CommonFailure systemFailure(int code);
CommonFailure genericFailure(int errnoValue);

// What a failure line says of `error`: a Chinese text for the common failures, followed by the system's own words in
// full-width brackets (for support), "文件或文件夹不存在（No such file or directory）"; other errors in the system's
// words alone.
std::string errorText(const std::error_code& error);

} // namespace vantor::platform
