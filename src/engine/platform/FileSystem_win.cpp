#include "platform/FileSystem.h"

#include <windows.h>

namespace vantor::platform {

namespace {

constexpr std::int64_t kEpochDifference100ns = 116444736000000000ll; // 1601-01-01 to 1970-01-01

std::error_code lastError()
{
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::int64_t toUnixNs(const FILETIME& time)
{
    const auto ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - kEpochDifference100ns) * 100;
}

EntryInfo makeInfo(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& writeTime)
{
    EntryInfo info;
    // Reparse points (symbolic links, junctions, cloud placeholders) are never entered.
    info.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT)  ? EntryKind::Link
                : (attributes & FILE_ATTRIBUTE_DIRECTORY)     ? EntryKind::Folder
                                                               : EntryKind::File;
    info.size = (static_cast<std::int64_t>(sizeHigh) << 32) | sizeLow;
    info.writeTimeNs = toUnixNs(writeTime);
    info.attributes = attributes;
    return info;
}

bool isMissing(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH || code == ERROR_BAD_PATHNAME;
}

NativeString parentOf(const NativeString& path)
{
    const auto slash = path.find_last_of(L"\\/");
    return slash == NativeString::npos ? NativeString() : path.substr(0, slash);
}

struct ProgressContext
{
    FunctionRef<bool()>* keepGoing;
    ULONGLONG lastCall;
};

DWORD CALLBACK copyProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE,
                            LPVOID data)
{
    auto* context = static_cast<ProgressContext*>(data);
    // CopyFileExW reports about every megabyte; the hook runs at most every 20 ms, the stop check every time.
    const ULONGLONG now = ::GetTickCount64();
    if (now - context->lastCall >= 20) {
        context->lastCall = now;
        if (!(*context->keepGoing)())
            return PROGRESS_CANCEL;
    }
    return PROGRESS_CONTINUE;
}

} // namespace

// The listing gives everything at no extra cost here: `detail` changes nothing.
std::error_code listFolder(const NativeString& folder, FunctionRef<bool(NativeView, const EntryInfo&)> onEntry,
                           ListDetail /*detail*/)
{
    NativeString pattern = folder;
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/'))
        pattern.push_back(L'\\');
    pattern.push_back(L'*');
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? std::error_code() : std::error_code(static_cast<int>(code), std::system_category());
    }
    std::error_code result;
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)))
            continue;
        if (!onEntry(NativeView(name),
                     makeInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime)))
            break;
    } while (::FindNextFileW(find, &data) || (::GetLastError() != ERROR_NO_MORE_FILES && (result = lastError(), false)));
    ::FindClose(find);
    return result;
}

EntryInfo queryEntry(const NativeString& path, std::error_code& error)
{
    error.clear();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = ::GetLastError();
        if (!isMissing(code))
            error = std::error_code(static_cast<int>(code), std::system_category());
        return {};
    }
    return makeInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

std::error_code removeFile(const NativeString& path, const EntryInfo& info)
{
    if (info.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        ::SetFileAttributesW(path.c_str(), info.attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                               FILE_ATTRIBUTE_SYSTEM));
    // A link to a folder (symbolic link or junction) is removed as a folder; its target is untouched.
    const bool folderLink = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const BOOL ok = folderLink ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    return ok ? std::error_code() : lastError();
}

std::error_code removeEmptyFolder(const NativeString& path)
{
    return ::RemoveDirectoryW(path.c_str()) ? std::error_code() : lastError();
}

void makeFolderRemovable(const NativeString& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                                FILE_ATTRIBUTE_SYSTEM)))
        ::SetFileAttributesW(path.c_str(), attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                          FILE_ATTRIBUTE_SYSTEM));
}

bool isReadOnly(const EntryInfo& info)
{
    return info.kind == EntryKind::File && (info.attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

CopyResult copyFileFailSafe(const NativeString& source, const EntryInfo& sourceInfo, const NativeString& target,
                            FunctionRef<bool()> keepGoing, std::error_code& error)
{
    error.clear();
    NativeString temp;
    ProgressContext context{&keepGoing, 0};
    DWORD flags = COPY_FILE_FAIL_IF_EXISTS;
    if (sourceInfo.kind == EntryKind::Link)
        flags |= COPY_FILE_COPY_SYMLINK;
    bool madeParents = false;
    // CopyFileExW keeps the last-write time and the attributes (read-only, hidden, system, archive).
    for (int attempt = 0;; ++attempt) {
        makeTempPath(target, temp);
        BOOL cancel = FALSE;
        if (::CopyFileExW(source.c_str(), temp.c_str(), copyProgress, &context, &cancel, flags))
            break;
        const DWORD code = ::GetLastError();
        if (code == ERROR_REQUEST_ABORTED) {
            ::DeleteFileW(temp.c_str());
            return CopyResult::Stopped;
        }
        if (code == ERROR_FILE_EXISTS && attempt < 16)
            continue;
        if (code == ERROR_PATH_NOT_FOUND && !madeParents) {
            madeParents = true;
            if (auto ec = createFolders(parentOf(target))) {
                error = ec;
                return CopyResult::Failed;
            }
            continue;
        }
        error = std::error_code(static_cast<int>(code), std::system_category());
        ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(temp.c_str());
        return CopyResult::Failed;
    }
    // A read-only, hidden or system target refuses to be replaced until its attributes are cleared.
    const DWORD old = ::GetFileAttributesW(target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = lastError();
        if (old != INVALID_FILE_ATTRIBUTES)
            ::SetFileAttributesW(target.c_str(), old);
        ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(temp.c_str());
        return CopyResult::Failed;
    }
    return CopyResult::Done;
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

} // namespace vantor::platform
