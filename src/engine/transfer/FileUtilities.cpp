// The free file utilities declared in SyncEngine.h.
#include "transfer/SyncEngine.h"

namespace vantor::transfer {

using platform::EntryInfo;
using platform::EntryKind;
using platform::kSeparator;
using platform::NativeChar;
using platform::NativeString;
using platform::NativeView;

namespace {

template <class Char>
bool isSlash(Char c)
{
    return c == Char('/') || c == Char('\\');
}

template <class Char>
std::basic_string<Char> trimmed(const std::basic_string<Char>& text)
{
    // Blanks and control characters, as the path fields of the window may carry them.
    std::size_t begin = 0, end = text.size();
    // The unsigned cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
    // there, pass as less than 0x20 and be cut off the end of a name.
    while (begin < end && static_cast<std::make_unsigned_t<Char>>(text[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<std::make_unsigned_t<Char>>(text[end - 1]) <= 0x20)
        --end;
    return text.substr(begin, end - begin);
}

template <class Char>
std::basic_string<Char> addSlash(const std::basic_string<Char>& text)
{
    auto result = trimmed(text);
    // An empty text stays empty; with a separator added it would name the root folder. A text
    // ending in either kind of slash is left as it is.
    if (!result.empty() && !isSlash(result.back()))
        result.push_back(static_cast<Char>(kSeparator));
    return result;
}

template <class Char>
std::basic_string<Char> dropSlash(const std::basic_string<Char>& text)
{
    auto result = trimmed(text);
    // Takes off one separator at most, so "a//" becomes "a/".
    if (!result.empty() && isSlash(result.back()))
        result.pop_back();
    return result;
}

NativeString withoutTrailingSeparators(const Path& path)
{
    return platform::withoutTrailingSeparators(path.native());
}

// Removes the contents of `path` and the folder. `keepReadOnly`: DeleteTree's rule, read-only files stay (and so
// the folders that hold them: a kept file is reported as readOnlyKeptError()); otherwise attributes are cleared
// first. Links are removed, never entered. Remembers the first error and carries on with the rest.
void removeTree(NativeString& path, bool keepReadOnly, std::error_code& firstError)
{
    // The rights are widened only to empty the folder: a folder that then stays gets them back.
    const std::uint32_t previous = keepReadOnly ? 0 : platform::makeFolderRemovable(path);
    // The whole recursion shares the one buffer `path`. Each level appends behind `base` and cuts
    // back to it before it removes its own folder, so the caller finds its text unchanged.
    const std::size_t base = path.size();
    path.push_back(kSeparator);
    // Subfolders are only noted during the listing and entered once it has ended, so the recursion
    // never starts from inside a running listing.
    std::vector<NativeString> subfolders;
    const auto error = platform::listFolder(path, [&](NativeView name, const EntryInfo& info) {
        if (info.kind == EntryKind::Folder) {
            subfolders.emplace_back(name);
            return true;
        }
        if (keepReadOnly && platform::isReadOnly(info)) {
            if (!firstError)
                firstError = readOnlyKeptError();
            return true;
        }
        // Keeps the separator at index `base`: for "/a/b" base is 4, and cutting to 5 characters
        // leaves "/a/b/" ready for the next name.
        path.resize(base + 1);
        path.append(name);
        if (auto removeError = platform::removeFile(path, info); removeError && !firstError)
            firstError = removeError;
        return true;
    });
    if (error && !firstError)
        firstError = error;
    for (const auto& name : subfolders) {
        path.resize(base + 1);
        path.append(name);
        removeTree(path, keepReadOnly, firstError);
    }
    path.resize(base);
    if (auto removeError = platform::removeEmptyFolder(path)) {
        platform::restoreFolder(path, previous);
        // A folder that still holds a kept file fails here as well, but by then `firstError` is
        // set, so the caller sees the cause and not the "not empty" that follows from it.
        if (!firstError)
            firstError = removeError;
    }
}

} // namespace

int IsFileOrDir(const Path& path)
{
    const NativeString text = withoutTrailingSeparators(path);
    if (text.empty())
        return 0;
    std::error_code error;
    // A draft folder kept behind a link is a folder; a link that leads nowhere is still something (a file).
    const auto info = platform::queryTarget(text, error);
    switch (info.kind) {
    case EntryKind::Missing:
        return 0;
    case EntryKind::Folder:
        return 1;
    default:
        return 2;
    }
}

void DeleteTree(const Path& folder)
{
    std::error_code error;
    DeleteTree(folder, error);
}

// True also when there was nothing to do: an empty path, a missing entry, or an ordinary file,
// which is left in place.
bool DeleteTree(const Path& folder, std::error_code& error)
{
    error.clear();
    NativeString path = withoutTrailingSeparators(folder);
    if (path.empty())
        return true;
    // Looks at the entry itself, not at what a link leads to. With queryTarget a link to a folder
    // would count as a folder, and the contents of its target would be deleted.
    const auto info = platform::queryEntry(path, error);
    if (error)
        return false;
    if (info.kind == EntryKind::Link) {
        error = platform::removeFile(path, info); // the link goes; what it points to stays
        return !error;
    }
    if (info.kind != EntryKind::Folder)
        return true;
    // `error` is clear at this point, as removeTree needs: it stores an error only where none is
    // set yet.
    removeTree(path, true, error);
    return !error;
}

std::error_code readOnlyKeptError()
{
    static const struct : std::error_category
    {
        const char* name() const noexcept override { return "vantor.delete"; }
        std::string message(int) const override { return "保留了只读文件"; }
    } category;
    return {1, category};
}

// Stricter than DeleteTree: an empty path or a missing entry gives false, so false with a clear
// `error` means there was nothing to delete. Read-only files go too, and an ordinary file at
// `folder` is removed like a link.
bool DeleteFolder(const Path& folder, std::error_code& error)
{
    error.clear();
    NativeString path = withoutTrailingSeparators(folder);
    if (path.empty())
        return false;
    const auto info = platform::queryEntry(path, error);
    if (error || info.kind == EntryKind::Missing)
        return false;
    if (info.kind != EntryKind::Folder) {
        // A link in place of the folder: the link goes, what it points to stays.
        error = platform::removeFile(path, info);
        return !error;
    }
    removeTree(path, false, error);
    return !error;
}

bool DeleteOneFile(const Path& path, std::error_code& error)
{
    error.clear();
    const NativeString text = withoutTrailingSeparators(path);
    const auto info = platform::queryEntry(text, error);
    if (error)
        return false;
    // A file that is already gone counts as deleted, so a repeated call succeeds. A folder is
    // refused and left untouched.
    if (info.kind == EntryKind::Missing)
        return true;
    if (info.kind == EntryKind::Folder) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    error = platform::removeFile(text, info);
    return !error;
}

std::int64_t FreeSpaceOf(const Path& folder, std::error_code& error)
{
    return platform::freeSpace(withoutTrailingSeparators(folder), error);
}

platform::Overlap FoldersOverlap(const Path& first, const Path& second, std::error_code& error)
{
    return platform::folderOverlap(first.native(), second.native(), error);
}

// Only renames, with no fallback to copying. After a failure the caller can pass `error` to
// MovedToOtherFileSystem to learn whether the two paths lie on different file systems.
bool MoveByRename(const Path& from, const Path& to, std::error_code& error)
{
    error = platform::renameEntry(withoutTrailingSeparators(from), withoutTrailingSeparators(to));
    return !error;
}

bool MovedToOtherFileSystem(const std::error_code& error)
{
    return platform::isOtherFileSystem(error);
}

bool ForceFolder(const Path& folder)
{
    const NativeString path = withoutTrailingSeparators(folder);
    if (path.empty())
        return false;
    if (IsFileOrDir(folder) == 1)
        return true;
    // The outcome is judged by the second look, not by this call: a folder that someone else
    // created in the meantime is a success, while a file in its place gives false.
    platform::createFolders(path);
    return IsFileOrDir(folder) == 1;
}

std::string AddSlash(const std::string& text)
{
    return addSlash(text);
}

std::string DropSlash(const std::string& text)
{
    return dropSlash(text);
}

std::wstring AddSlash(const std::wstring& text)
{
    return addSlash(text);
}

std::wstring DropSlash(const std::wstring& text)
{
    return dropSlash(text);
}

std::int64_t FileSizeOf(const Path& path)
{
    std::error_code error;
    const auto info = platform::queryTarget(withoutTrailingSeparators(path), error);
    // -1 keeps a missing path or a folder apart from an empty file, whose size is 0.
    return info.kind == EntryKind::Missing || info.kind == EntryKind::Folder ? -1 : info.size;
}

platform::FileTime FileTimeOf(const Path& path)
{
    std::error_code error;
    const auto info = platform::queryTarget(withoutTrailingSeparators(path), error);
    // A missing path and a folder both give the default FileTime, and the error is not passed on.
    return info.kind == EntryKind::Missing || info.kind == EntryKind::Folder ? platform::FileTime{} : info.writeTime;
}

} // namespace vantor::transfer
