#include "platform/FileSystem.h"

#include <cerrno>
#include <chrono>
#include <vector>

#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#include <sys/vfs.h>
#endif

namespace vantor::platform {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

EntryInfo fromStat(const struct stat& st)
{
    EntryInfo info;
    info.kind = S_ISDIR(st.st_mode)   ? EntryKind::Folder
                : S_ISLNK(st.st_mode) ? EntryKind::Link
                : S_ISREG(st.st_mode) ? EntryKind::File
                                      : EntryKind::Special;
    info.size = static_cast<std::int64_t>(st.st_size);
    info.writeTime = {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    info.attributes = st.st_mode;
    return info;
}

timespec toTimespec(FileTime time)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(time.sec);
    ts.tv_nsec = time.nsec;
    return ts;
}

NativeString parentOf(const NativeString& path)
{
    const auto slash = path.find_last_of('/');
    return slash == NativeString::npos ? NativeString() : path.substr(0, slash == 0 ? 1 : slash);
}

class FileCloser
{
public:
    explicit FileCloser(int fd) : m_fd(fd) {}
    ~FileCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Creates the temporary file (or link) for `target`, making the parent folders once when they are missing.
template <class Create>
int createTemp(const NativeString& target, NativeString& temp, Create create, std::error_code& error)
{
    bool madeParents = false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        makeTempPath(target, temp);
        const int result = create(temp);
        if (result >= 0)
            return result;
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT && !madeParents) {
            madeParents = true;
            if (auto ec = createFolders(parentOf(target))) {
                error = ec;
                return -1;
            }
            continue;
        }
        error = lastError();
        return -1;
    }
    error = std::make_error_code(std::errc::file_exists);
    return -1;
}

// Copies the rest of `in` to `out` in chunks small enough for `keepGoing` to run every few milliseconds.
CopyResult copyData(int in, int out, FunctionRef<bool()> keepGoing, std::error_code& error, CopyProgress* progress)
{
    constexpr std::size_t kChunk = 8u << 20;
    constexpr std::size_t kBuffer = 256u << 10;
    enum { CopyRange, SendFile, Buffered } method = CopyRange;
    bool movedAny = false;
    for (;;) {
        if (!keepGoing())
            return CopyResult::Stopped;
        ssize_t n = -1;
        if (method == CopyRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
            if (n < 0 && !movedAny && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                method = SendFile;
                continue;
            }
        } else if (method == SendFile) {
            n = ::sendfile(out, in, nullptr, kChunk);
            if (n < 0 && !movedAny && (errno == EINVAL || errno == ENOSYS)) {
                method = Buffered;
                continue;
            }
        } else {
            // One buffer per thread, reused for every file.
            thread_local std::vector<char> buffer(kBuffer);
            std::size_t total = 0;
            // About 8 MiB between checks, as with the kernel copies.
            while (total < kChunk) {
                n = ::read(in, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                for (ssize_t written = 0; written < n;) {
                    const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
                    if (w < 0) {
                        if (errno == EINTR)
                            continue;
                        error = lastError();
                        return CopyResult::Failed;
                    }
                    written += w;
                }
                total += static_cast<std::size_t>(n);
            }
            if (progress && total > 0)
                progress->add(std::int64_t(total));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = lastError();
                return CopyResult::Failed;
            }
            if (n == 0)
                return CopyResult::Done;
            movedAny = true;
            continue;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = lastError();
            return CopyResult::Failed;
        }
        if (n == 0)
            return CopyResult::Done;
        movedAny = true;
        if (progress)
            progress->add(n);
    }
}

CopyResult copyLink(const NativeString& source, const EntryInfo& info, const NativeString& target,
                    std::error_code& error)
{
    std::string text(static_cast<std::size_t>(info.size) + 1, '\0');
    const ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
    if (n < 0) {
        error = lastError();
        return CopyResult::Failed;
    }
    text.resize(static_cast<std::size_t>(n));
    NativeString temp;
    if (createTemp(target, temp, [&](const NativeString& t) { return ::symlink(text.c_str(), t.c_str()); }, error) < 0)
        return CopyResult::Failed;
    const timespec times[2] = {{0, UTIME_OMIT}, toTimespec(info.writeTime)};
    if (::utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::rename(temp.c_str(), target.c_str()) != 0) {
        error = lastError();
        ::unlink(temp.c_str());
        return CopyResult::Failed;
    }
    return CopyResult::Done;
}

} // namespace

std::error_code listFolder(const NativeString& folder, FunctionRef<bool(NativeView, const EntryInfo&)> onEntry,
                           ListDetail detail)
{
    // O_NOFOLLOW: a folder that was replaced by a link since it was listed is not entered.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return lastError();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const auto ec = lastError();
        ::close(fd);
        return ec;
    }
    std::error_code result;
    struct stat st;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                result = lastError();
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (detail == ListDetail::KindOnly && entry->d_type != DT_UNKNOWN) {
            EntryInfo kindOnly;
            kindOnly.kind = entry->d_type == DT_DIR ? EntryKind::Folder
                : entry->d_type == DT_LNK           ? EntryKind::Link
                : entry->d_type == DT_REG           ? EntryKind::File
                                                    : EntryKind::Special;
            if (!onEntry(NativeView(name), kindOnly))
                break;
            continue;
        }
        // One query per entry, relative to the open folder, the entry itself rather than a link's target.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            result = lastError();
            break;
        }
        if (!onEntry(NativeView(name), fromStat(st)))
            break;
    }
    ::closedir(dir);
    return result;
}

EntryInfo queryEntry(const NativeString& path, std::error_code& error)
{
    error.clear();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOTDIR: a part of the path is a file, so nothing is there.
        if (errno != ENOENT && errno != ENOTDIR)
            error = lastError();
        return {};
    }
    return fromStat(st);
}

EntryInfo queryTarget(const NativeString& path, std::error_code& error)
{
    error.clear();
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return fromStat(st);
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
        error = lastError();
        return {};
    }
    // Nothing at the end of the way: a link that leads nowhere is still something; else nothing is there.
    return queryEntry(path, error);
}

NativeString existingRealPath(const NativeString& path, std::error_code& error)
{
    error.clear();
    if (path.empty())
        return {};
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        if (errno != ENOENT && errno != ENOTDIR)
            error = lastError();
        return {};
    }
    NativeString result(resolved);
    std::free(resolved);
    return result;
}

FileId fileIdOf(const NativeString& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

namespace {

// The deepest part of `path` that exists ("." for a relative path none of whose parts exists).
NativeString deepestExisting(NativeString path)
{
    struct stat st;
    for (;;) {
        if (path.empty())
            return ".";
        if (::stat(path.c_str(), &st) == 0)
            return path;
        const auto slash = withoutTrailingSeparators(path).find_last_of('/');
        if (slash == NativeString::npos)
            return ".";
        path.resize(slash == 0 ? 1 : slash);
    }
}

} // namespace

std::int64_t fileSystemTimeStepNs(const NativeString& path)
{
#ifdef __linux__
    struct statfs fs;
    if (::statfs(deepestExisting(path).c_str(), &fs) != 0)
        return 1;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44: // MSDOS_SUPER_MAGIC: FAT keeps two-second steps
        return 2'000'000'000;
    case 0x2011BAB0: // EXFAT_SUPER_MAGIC: 10 ms
        return 10'000'000;
    case 0x5346544e: // NTFS_SB_MAGIC (ntfs, ntfs3)
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x517B:     // SMB
        return 100;
    case 0x65735546: // FUSEBLK: mostly ntfs-3g (100 ns) or exfat-fuse (10 ms): the coarser
        return 10'000'000;
    default:
        return 1;
    }
#else
    (void)path;
    return 1;
#endif
}

bool namesFoldCase(const NativeString& path)
{
#if defined(__APPLE__)
    return ::pathconf(deepestExisting(path).c_str(), _PC_CASE_SENSITIVE) == 0;
#elif defined(__linux__)
    struct statfs fs;
    if (::statfs(deepestExisting(path).c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x5346544e: // NTFS (ntfs, ntfs3)
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x517B:     // SMB
    case 0x65735546: // FUSEBLK: mostly ntfs-3g or exfat-fuse
        return true;
    default:
        return false;
    }
#else
    (void)path;
    return false;
#endif
}

std::int64_t freeSpace(const NativeString& folder, std::error_code& error)
{
    error.clear();
    struct statvfs fs;
    if (::statvfs(deepestExisting(folder).c_str(), &fs) != 0) {
        error = lastError();
        return -1;
    }
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

std::error_code removeFile(const NativeString& path, const EntryInfo&)
{
    return ::unlink(path.c_str()) == 0 ? std::error_code() : lastError();
}

std::error_code renameEntry(const NativeString& from, const NativeString& to)
{
    // renameat2(RENAME_NOREPLACE) would refuse an existing target atomically; callers check first, and an empty
    // folder there would be replaced by rename().
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return std::make_error_code(std::errc::file_exists);
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
}

bool isOtherFileSystem(const std::error_code& error)
{
    return error == std::errc::cross_device_link;
}

std::error_code removeEmptyFolder(const NativeString& path)
{
    return ::rmdir(path.c_str()) == 0 ? std::error_code() : lastError();
}

std::uint32_t makeFolderRemovable(const NativeString& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IRWXU) != S_IRWXU &&
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU) == 0)
        return static_cast<std::uint32_t>(st.st_mode & 07777) | 0x80000000u; // the mark: something to restore
    return 0;
}

void restoreFolder(const NativeString& path, std::uint32_t previous)
{
    if (previous & 0x80000000u)
        ::chmod(path.c_str(), previous & 07777);
}

bool folderNeedsOpening(const EntryInfo& info)
{
    return info.kind == EntryKind::Folder && (info.attributes & S_IRWXU) != S_IRWXU;
}

std::error_code copyFolderAttributes(const NativeString& folder, const EntryInfo& source)
{
    // As fchmod in the copy of a file: EPERM and ENOTSUP where the file system keeps no permissions (or the folder
    // is another's). Times of a folder of another owner stay its own.
    const auto keepsNoModes = [](int code) { return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP; };
    const auto mode = static_cast<mode_t>(source.attributes & 07777);
    const timespec times[2] = {{0, UTIME_OMIT}, toTimespec(source.writeTime)};
    // The folder itself, never what a link put in its place leads to: opened without following. Nothing there (the
    // mirror made no folder that nothing was copied into) or no folder any more: nothing to do.
    const FileCloser dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
            return {};
        // A folder its owner may not read (a source of mode 0300, say) cannot be opened: by its path, as an entry
        // just examined.
        const std::error_code openError = lastError();
        struct stat st;
        if (errno != EACCES || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return openError;
        if (::chmod(folder.c_str(), mode) != 0 && !keepsNoModes(errno))
            return lastError();
        if (::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 && errno != EPERM)
            return lastError();
        return {};
    }
    if (::fchmod(dir.get(), mode) != 0 && !keepsNoModes(errno))
        return lastError();
    if (::futimens(dir.get(), times) != 0 && errno != EPERM)
        return lastError();
    return {};
}

bool folderAttributesMatch(const EntryInfo& copy, const EntryInfo& source, std::int64_t timeStepNs)
{
    return (copy.attributes & 07777) == (source.attributes & 07777) &&
           timesWithin(copy.writeTime, source.writeTime, timeStepNs);
}

std::error_code createFolders(const NativeString& path)
{
    if (path.empty())
        return std::make_error_code(std::errc::invalid_argument);
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    if (errno == EEXIST) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return {};
        return std::make_error_code(std::errc::not_a_directory);
    }
    if (errno != ENOENT)
        return lastError();
    const NativeString trimmed = withoutTrailingSeparators(path);
    const auto slash = trimmed.find_last_of('/');
    if (slash == NativeString::npos || slash == 0)
        return lastError();
    if (auto error = createFolders(trimmed.substr(0, slash)))
        return error;
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST)
        return {};
    return lastError();
}

bool isReadOnly(const EntryInfo& info)
{
    return info.kind == EntryKind::File && (info.attributes & S_IWUSR) == 0;
}

CopyResult copyFileFailSafe(const NativeString& source, const EntryInfo& sourceInfo, const NativeString& target,
                            FunctionRef<bool()> keepGoing, std::error_code& error, CopyProgress* progress)
{
    error.clear();
    if (sourceInfo.kind == EntryKind::Link)
        return copyLink(source, sourceInfo, target, error);
    if (sourceInfo.kind != EntryKind::File) {
        error = notRegularFileError();
        return CopyResult::Failed;
    }

    // O_NONBLOCK: a FIFO put in the file's place since it was listed does not block the open; fstat then tells.
    const FileCloser in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (in.get() < 0) {
        error = lastError();
        return CopyResult::Failed;
    }
    struct stat opened;
    if (::fstat(in.get(), &opened) != 0) {
        error = lastError();
        return CopyResult::Failed;
    }
    if (!S_ISREG(opened.st_mode)) {
        error = notRegularFileError();
        return CopyResult::Failed;
    }
    NativeString temp;
    FileCloser out(createTemp(
        target, temp,
        [](const NativeString& t) { return ::open(t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); },
        error));
    if (out.get() < 0)
        return CopyResult::Failed;

    CopyResult result = copyData(in.get(), out.get(), keepGoing, error, progress);
    if (result == CopyResult::Done) {
        const timespec times[2] = {{0, UTIME_OMIT}, toTimespec(sourceInfo.writeTime)};
        // File systems without POSIX permissions (FAT, exFAT, many shares) refuse fchmod: the copy is still
        // whole, so that is no failure. The time is kept everywhere.
        if ((::fchmod(out.get(), sourceInfo.attributes & 07777) != 0 && errno != EPERM && errno != ENOTSUP &&
             errno != EOPNOTSUPP) ||
            ::futimens(out.get(), times) != 0) {
            error = lastError();
            result = CopyResult::Failed;
        }
    }
    // close() reports late write errors (NFS, quotas), so its result counts.
    if (::close(out.release()) != 0 && result == CopyResult::Done) {
        error = lastError();
        result = CopyResult::Failed;
    }
    if (result == CopyResult::Done && ::rename(temp.c_str(), target.c_str()) != 0) {
        error = lastError();
        result = CopyResult::Failed;
    }
    if (result != CopyResult::Done)
        ::unlink(temp.c_str());
    return result;
}

bool sameName(NativeView a, NativeView b)
{
    return a == b;
}

void appendUtf8(std::string& out, NativeView text)
{
    out.append(text);
}

std::string systemErrorText(const std::error_code& error)
{
    return error.message();
}

CommonFailure systemFailure(int code)
{
    return genericFailure(code); // the system's codes are errno values
}

} // namespace vantor::platform
