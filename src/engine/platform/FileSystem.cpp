// The parts of the file-system layer that are the same on every platform, built on the routines of
// FileSystem_posix.cpp / FileSystem_win.cpp.
#include "platform/FileSystem.h"

#include <cerrno>

#include <atomic>
#include <chrono>
#include <vector>

namespace vantor::platform {

namespace {

constexpr std::string_view kTempMarker = ".vantor-tmp-";
constexpr std::size_t kTempDigits = 8;

std::uint64_t nextRandom()
{
    // splitmix64 over a clock-seeded counter: distinct names per process and per call; O_EXCL / FAIL_IF_EXISTS
    // catch the rare clash.
    static std::atomic<std::uint64_t> state{
        static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
        reinterpret_cast<std::uintptr_t>(&state)};
    std::uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool isSeparator(NativeChar c)
{
#ifdef _WIN32
    return c == NativeChar('/') || c == NativeChar('\\');
#else
    return c == NativeChar('/');
#endif
}

std::size_t lastSeparator(const NativeString& path)
{
    for (std::size_t i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1]))
            return i - 1;
    return NativeString::npos;
}

// Length of the root part that no component may take away: "/" (POSIX); "X:\", "\\server\share\" (Windows).
std::size_t rootLength(const NativeString& path)
{
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == L':')
        return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // \\server\share\ : two components after the leading pair.
        std::size_t i = 2;
        for (int part = 0; part < 2 && i < path.size(); ++part) {
            while (i < path.size() && !isSeparator(path[i]))
                ++i;
            if (i < path.size())
                ++i;
        }
        return i;
    }
#endif
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

// `base` joined with one more component, with exactly one separator between them.
void appendComponent(NativeString& base, NativeView component)
{
    if (!base.empty() && !isSeparator(base.back()))
        base.push_back(kSeparator);
    base.append(component);
}

// `path` cut to its parent; the root stays.
void dropLastComponent(NativeString& path)
{
    const std::size_t root = rootLength(path);
    NativeString trimmed = withoutTrailingSeparators(path);
    const std::size_t slash = lastSeparator(trimmed);
    if (slash == NativeString::npos || slash + 1 <= root)
        trimmed.resize(std::min(root, trimmed.size()));
    else
        trimmed.resize(slash);
    path = trimmed;
}

// Whether `inner` is `outer` or lies inside it, as texts of real paths (component by component).
bool textInside(const NativeString& inner, const NativeString& outer)
{
    const NativeString a = withoutTrailingSeparators(inner);
    const NativeString b = withoutTrailingSeparators(outer);
    if (a.size() < b.size() || !sameName(NativeView(a).substr(0, b.size()), b))
        return false;
    return a.size() == b.size() || isSeparator(a[b.size()]) || (!b.empty() && isSeparator(b.back()));
}

// Whether `inner` (a real path) is `outer` or lies inside it: every existing folder from `inner` up to the root is
// compared by identity with `outer`; when `outer` does not exist, as texts.
bool sameOrInside(const NativeString& inner, const NativeString& outer, const FileId& outerId)
{
    if (!outerId.valid)
        return textInside(inner, outer);
    NativeString path = withoutTrailingSeparators(inner);
    for (;;) {
        const FileId id = fileIdOf(path);
        if (id.valid && id == outerId)
            return true;
        const NativeString before = path;
        dropLastComponent(path);
        if (path == before || path.empty())
            return false;
    }
}

class EngineErrors : public std::error_category
{
public:
    const char* name() const noexcept override { return "vantor"; }
    std::string message(int code) const override
    {
        switch (code) {
        case 1:
            return "不是普通文件";
        case 2:
            return "源与目标是同一个文件夹，或一个在另一个之内";
        default:
            return "未知错误";
        }
    }
};

const EngineErrors& engineErrors()
{
    static const EngineErrors category;
    return category;
}

const char* commonFailureText(CommonFailure failure)
{
    switch (failure) {
    case CommonFailure::Missing:
        return "文件或文件夹不存在";
    case CommonFailure::Denied:
        return "没有访问权限";
    case CommonFailure::DiskFull:
        return "磁盘空间不足";
    case CommonFailure::ReadOnly:
        return "磁盘或文件系统只读";
    case CommonFailure::NameTooLong:
        return "文件名或路径太长";
    case CommonFailure::Busy:
        return "文件正被其他程序使用";
    case CommonFailure::InputOutput:
        return "磁盘读写出错";
    case CommonFailure::NotRegularFile: // the engine's own error: its message says it
    case CommonFailure::None:
        break;
    }
    return nullptr;
}

std::atomic<PrecisionProbe> g_precisionProbe{nullptr};

} // namespace

bool timesWithin(FileTime a, FileTime b, std::int64_t stepNs)
{
    if (b < a)
        std::swap(a, b);
    // b - a as whole seconds and nanoseconds, compared with the step part by part: nothing can overflow. The seconds
    // are exact as unsigned, b being the later.
    std::uint64_t seconds = static_cast<std::uint64_t>(b.sec) - static_cast<std::uint64_t>(a.sec);
    std::int64_t nanoseconds = std::int64_t(b.nsec) - a.nsec;
    if (nanoseconds < 0) {
        nanoseconds += 1'000'000'000;
        --seconds;
    }
    const auto stepSeconds = static_cast<std::uint64_t>(stepNs / 1'000'000'000);
    return seconds < stepSeconds || (seconds == stepSeconds && nanoseconds < stepNs % 1'000'000'000);
}

bool isTempName(NativeView name)
{
    // ".vantor-tmp-" and 8 hex digits end the name; the name begins with a dot (the marker's own, or one before
    // the target's name in the form of earlier versions).
    if (name.size() < kTempMarker.size() + kTempDigits || name.front() != NativeChar('.'))
        return false;
    const auto tail = name.substr(name.size() - kTempDigits - kTempMarker.size());
    for (std::size_t i = 0; i < kTempMarker.size(); ++i) {
        if (tail[i] != static_cast<NativeChar>(kTempMarker[i]))
            return false;
    }
    for (std::size_t i = kTempMarker.size(); i < tail.size(); ++i) {
        const auto c = tail[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void makeTempPath(const NativeString& target, NativeString& out)
{
    const std::size_t slash = lastSeparator(target);
    const std::size_t nameStart = slash == NativeString::npos ? 0 : slash + 1;
    out.assign(target, 0, nameStart);
    for (char c : kTempMarker)
        out.push_back(static_cast<NativeChar>(c));
    std::uint64_t r = nextRandom();
    for (std::size_t i = 0; i < kTempDigits; ++i, r >>= 4)
        out.push_back(static_cast<NativeChar>("0123456789abcdef"[r & 15]));
}

NativeString withoutTrailingSeparators(NativeString path)
{
#ifdef _WIN32
    // A drive root "X:\" keeps its separator, as "/" does.
    const std::size_t keep = path.size() >= 2 && path[1] == NativeChar(':') ? 3 : 1;
#else
    const std::size_t keep = 1;
#endif
    while (path.size() > keep && isSeparator(path.back()))
        path.pop_back();
    return path;
}

NativeString realPath(const NativeString& path, std::error_code& error)
{
    error.clear();
    NativeString real = existingRealPath(path, error);
    if (error || !real.empty())
        return real;
    // Nothing there: the real path of the parent, and this part (or its ".." / ".") applied to it.
    const NativeString trimmed = withoutTrailingSeparators(path);
    const std::size_t root = rootLength(trimmed);
    const std::size_t slash = lastSeparator(trimmed);
    if (trimmed.size() <= root)
        return trimmed; // a root that does not exist (a drive that is not there): nothing to resolve
    NativeString parent;
    NativeString name;
    if (slash == NativeString::npos) {
        parent = NativeString(1, NativeChar('.'));
        name = trimmed;
    } else {
        parent = trimmed.substr(0, std::max(slash, root));
        if (parent.empty())
            parent.assign(trimmed, 0, slash + 1);
        name = trimmed.substr(slash + 1);
    }
    real = realPath(parent, error);
    if (error)
        return {};
    if (name.size() == 1 && name[0] == NativeChar('.'))
        return real;
    if (name.size() == 2 && name[0] == NativeChar('.') && name[1] == NativeChar('.')) {
        dropLastComponent(real);
        return real;
    }
    appendComponent(real, name);
    return real;
}

Overlap folderOverlap(const NativeString& first, const NativeString& second, std::error_code& error)
{
    const NativeString a = realPath(first, error);
    if (error)
        return Overlap::None;
    const NativeString b = realPath(second, error);
    if (error)
        return Overlap::None;
    const FileId idA = fileIdOf(a);
    const FileId idB = fileIdOf(b);
    if ((idA.valid && idA == idB) || (!idA.valid && !idB.valid && textInside(a, b) && textInside(b, a)))
        return Overlap::Same;
    if (sameOrInside(a, b, idB))
        return Overlap::FirstInsideSecond;
    if (sameOrInside(b, a, idA))
        return Overlap::SecondInsideFirst;
    return Overlap::None;
}

std::int64_t timePrecisionNs(const NativeString& path)
{
    if (const PrecisionProbe probe = g_precisionProbe.load()) {
        const std::int64_t step = probe(path);
        if (step > 0)
            return step;
    }
    return fileSystemTimeStepNs(path);
}

void setTimePrecisionProbe(PrecisionProbe probe)
{
    g_precisionProbe = probe;
}

CommonFailure genericFailure(int errnoValue)
{
    switch (static_cast<std::errc>(errnoValue)) {
    case std::errc::no_such_file_or_directory:
        return CommonFailure::Missing;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
        return CommonFailure::Denied;
    case std::errc::no_space_on_device:
        return CommonFailure::DiskFull;
    case std::errc::read_only_file_system:
        return CommonFailure::ReadOnly;
    case std::errc::filename_too_long:
        return CommonFailure::NameTooLong;
    case std::errc::device_or_resource_busy:
    case std::errc::text_file_busy:
        return CommonFailure::Busy;
    case std::errc::io_error:
        return CommonFailure::InputOutput;
    default:
#ifdef EDQUOT
        if (errnoValue == EDQUOT)
            return CommonFailure::DiskFull;
#endif
        return CommonFailure::None;
    }
}

CommonFailure commonFailure(const std::error_code& error)
{
    if (!error)
        return CommonFailure::None;
    if (error.category() == engineErrors())
        return error.value() == 1 ? CommonFailure::NotRegularFile : CommonFailure::None;
    if (error.category() == std::system_category())
        return systemFailure(error.value());
    if (error.category() == std::generic_category())
        return genericFailure(error.value());
    return CommonFailure::None;
}

std::string errorText(const std::error_code& error)
{
    const std::string system = systemErrorText(error);
    const char* words = commonFailureText(commonFailure(error));
    return words ? std::string(words) + "（" + system + "）" : system;
}

std::error_code notRegularFileError()
{
    return {1, engineErrors()};
}

std::error_code overlapError()
{
    return {2, engineErrors()};
}

} // namespace vantor::platform
