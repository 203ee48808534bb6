#pragma once

// The file-system calls the transfer engine needs, with one implementation per platform
// (FileSystem_posix.cpp, FileSystem_win.cpp). Paths are native strings so that the hot loops can reuse one
// buffer instead of building a std::filesystem::path per file.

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
    Link, // symbolic link, junction or other reparse point: never followed, handled like a file
};

// What one metadata query (or the listing itself) tells about an entry.
struct EntryInfo
{
    EntryKind kind = EntryKind::Missing;
    std::int64_t size = 0;
    std::int64_t writeTimeNs = 0; // last-write time, ns since 1970 UTC, at the file system's own precision
    std::uint32_t attributes = 0; // st_mode on POSIX, FILE_ATTRIBUTE_* on Windows
};

// How much a listing must tell: everything, or the kind of each entry only (where the listing's own type field
// gives it, POSIX then spares one metadata query per entry; size, time and attributes are then 0).
enum class ListDetail : std::uint8_t { Full, KindOnly };

// Lists `folder` (no "." and ".."), in the order the OS returns the entries, calling `onEntry` for each one
// with the data the listing gives (one metadata query per entry at most). `onEntry` returns false to stop.
// Entries that vanish while listed are left out.
std::error_code listFolder(const NativeString& folder, FunctionRef<bool(NativeView name, const EntryInfo& info)> onEntry,
                           ListDetail detail = ListDetail::Full);

// Metadata of `path` itself (links not followed). Nothing there is kind Missing without an error; an entry that
// cannot be examined (permission denied, I/O error) sets `error`.
EntryInfo queryEntry(const NativeString& path, std::error_code& error);

// Removes a file or a link (the link itself, also a link to a folder), clearing the read-only attribute first.
std::error_code removeFile(const NativeString& path, const EntryInfo& info);
std::error_code removeEmptyFolder(const NativeString& path);
// Gives the folder's owner the rights needed to empty it (POSIX) / clears its attributes (Windows).
void makeFolderRemovable(const NativeString& path);
// Creates the folder and its missing parents.
std::error_code createFolders(const NativeString& path);
// A file that DeleteTree leaves alone.
bool isReadOnly(const EntryInfo& info);

enum class CopyResult { Done, Failed, Stopped };

// Copies `source` (described by `sourceInfo`, a link copied as a link) over `target` through a temporary file
// beside the target, keeping the last-write time exactly and the permissions / attributes; the target's parent
// folders are made when missing. `keepGoing` is called at least every 50 ms during the copy; when it returns
// false the copy stops. A failed or stopped copy removes the temporary file and leaves the target as it was.
CopyResult copyFileFailSafe(const NativeString& source, const EntryInfo& sourceInfo, const NativeString& target,
                            FunctionRef<bool()> keepGoing, std::error_code& error);

// Temporary files of the fail-safe copy are named ".<name>.vantor-tmp-<8 hex digits>".
bool isTempName(NativeView name);

// `path` without its trailing separators ('/' and, on Windows, '\'), for queries on the entry itself. A root
// keeps its separator: "/" and "C:\" (without it, "C:" would name the current folder of drive C).
NativeString withoutTrailingSeparators(NativeString path);
// Writes a fresh temporary name for `target` into `out` (same folder).
void makeTempPath(const NativeString& target, NativeString& out);

// Appends `text` to `out` as UTF-8.
void appendUtf8(std::string& out, NativeView text);

} // namespace vantor::platform
