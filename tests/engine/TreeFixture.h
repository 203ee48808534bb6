#pragma once

// Tree fixtures for the engine tests: a temporary folder, files with explicit times, and snapshots
// (relative path -> kind, size, last-write time, bytes) to compare before and after a run.

#include "Wine.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <tuple>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vantor::platform {
// Readable times in failure messages.
inline void PrintTo(const FileTime& time, std::ostream* out)
{
    *out << time.sec << "." << time.nsec;
}
} // namespace vantor::platform

namespace vantor::test {

// A recent time with a sub-second part the file systems of both platforms can hold (100 ns steps).
inline constexpr std::int64_t kBaseTimeNs = 1'700'000'000'123'456'700;

#ifdef _WIN32
// mingw's std::filesystem keeps whole seconds only: file times go through the system calls (100 ns steps).
inline constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000LL;

inline void setWriteTime(const fs::path& path, std::int64_t ns)
{
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<ULONGLONG>(ns / 100 + kTicksFrom1601To1970);
    FILETIME time{ticks.LowPart, ticks.HighPart};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time)) << path;
    CloseHandle(file);
}

inline std::int64_t writeTimeNs(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    ULARGE_INTEGER ticks;
    ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
    ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
    return (static_cast<std::int64_t>(ticks.QuadPart) - kTicksFrom1601To1970) * 100;
}

// Times in seconds and nanoseconds, for those that 64-bit nanoseconds cannot hold (FILETIME reaches 30828).
inline void setWriteTime(const fs::path& path, vantor::platform::FileTime time)
{
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<ULONGLONG>(time.sec * 10'000'000 + time.nsec / 100 + kTicksFrom1601To1970);
    FILETIME written{ticks.LowPart, ticks.HighPart};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written)) << path;
    CloseHandle(file);
}

inline vantor::platform::FileTime writeTime(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return {};
    ULARGE_INTEGER ticks;
    ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
    ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
    const std::int64_t since1970 = static_cast<std::int64_t>(ticks.QuadPart) - kTicksFrom1601To1970;
    std::int64_t sec = since1970 / 10'000'000, rest = since1970 % 10'000'000;
    if (rest < 0) {
        rest += 10'000'000;
        --sec;
    }
    return {sec, static_cast<std::int32_t>(rest * 100)};
}

#else
inline void setWriteTime(const fs::path& path, std::int64_t ns)
{
    const auto sys = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ns));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

inline std::int64_t writeTimeNs(const fs::path& path)
{
    const auto t = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Times in seconds and nanoseconds, for those that 64-bit nanoseconds cannot hold. The entry itself: links too.
inline void setWriteTime(const fs::path& path, vantor::platform::FileTime time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time.sec), time.nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline vantor::platform::FileTime writeTime(const fs::path& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
}

#endif

// A time in nanoseconds since 1970 as seconds and nanoseconds.
inline constexpr vantor::platform::FileTime fileTime(std::int64_t ns)
{
    const std::int64_t rest = (ns % 1'000'000'000 + 1'000'000'000) % 1'000'000'000;
    return {(ns - rest) / 1'000'000'000, static_cast<std::int32_t>(rest)};
}

// The first second of a year, UTC.
inline std::int64_t secondsAt(int year)
{
    using namespace std::chrono;
    return duration_cast<seconds>(sys_days{std::chrono::year{year} / 1 / 1}.time_since_epoch()).count();
}

inline void writeFile(const fs::path& path, const std::string& bytes, std::int64_t ns = kBaseTimeNs)
{
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    setWriteTime(path, ns);
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Entry
{
    char kind; // 'f' file, 'd' folder, 'l' link
    std::int64_t size = 0;
    vantor::platform::FileTime time;
    std::string bytes; // file contents or link text
    auto operator<=>(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// Readable snapshots in failure messages.
inline void PrintTo(const Entry& entry, std::ostream* out)
{
    *out << entry.kind << " size " << entry.size << " time " << entry.time.sec << "." << entry.time.nsec;
}

// Links are recorded, not followed. Folder times are left out: they change with every file made inside.
inline Snapshot snapshot(const fs::path& root)
{
    Snapshot result;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).generic_string();
        const auto status = it->symlink_status();
        if (fs::is_symlink(status))
            result[rel] = {'l', 0, {}, fs::read_symlink(it->path()).generic_string()};
        else if (fs::is_directory(status))
            result[rel] = {'d', 0, {}, {}};
        else
            result[rel] = {'f', static_cast<std::int64_t>(fs::file_size(it->path())), writeTime(it->path()),
                           readFile(it->path())};
    }
    return result;
}

inline bool hasTempFile(const fs::path& root)
{
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename().string().find(".vantor-tmp-") != std::string::npos)
            return true;
    return false;
}

// /dev/shm where the system has it (a file system in memory, with nanosecond times: thousands of small trees are
// written and removed in seconds), otherwise the temporary folder.
inline fs::path memoryTempBase()
{
#ifndef _WIN32
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
#endif
    return fs::temp_directory_path();
}

// A fresh folder under the system's temporary folder, removed afterwards (write rights restored first).
class TempDir
{
public:
    // `base`: where it is made (the tests with many trees take a folder in memory: see memoryTempBase).
    explicit TempDir(const fs::path& base = fs::temp_directory_path())
    {
        std::random_device random;
        const auto name = "vantor-engine-" + std::to_string(random()) + std::to_string(random());
        m_path = base / name;
        fs::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(m_path, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (!it->is_symlink())
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        fs::remove_all(m_path, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }
    fs::path operator/(const fs::path& rel) const { return m_path / rel; }

private:
    fs::path m_path;
};

} // namespace vantor::test
