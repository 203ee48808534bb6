#include "platform/FileSystem.h"

#include <filesystem>

#include <atomic>
#include <chrono>

namespace vantor::platform {

namespace {

constexpr std::string_view kTempMarker = ".vantor-tmp-";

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

} // namespace

bool isTempName(NativeView name)
{
    if (name.size() < kTempMarker.size() + 10 || name.front() != NativeChar('.'))
        return false;
    const auto tail = name.substr(name.size() - 8 - kTempMarker.size());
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
    auto slash = target.find_last_of(kSeparator);
#ifdef _WIN32
    const auto other = target.find_last_of(L'/');
    if (other != NativeString::npos && (slash == NativeString::npos || other > slash))
        slash = other;
#endif
    const std::size_t nameStart = slash == NativeString::npos ? 0 : slash + 1;
    out.assign(target, 0, nameStart);
    out.push_back(NativeChar('.'));
    out.append(target, nameStart, NativeString::npos);
    for (char c : kTempMarker)
        out.push_back(static_cast<NativeChar>(c));
    std::uint64_t r = nextRandom();
    for (int i = 0; i < 8; ++i, r >>= 4)
        out.push_back(static_cast<NativeChar>("0123456789abcdef"[r & 15]));
}

std::error_code createFolders(const NativeString& path)
{
    std::error_code error;
    if (path.empty())
        return std::make_error_code(std::errc::invalid_argument);
    std::filesystem::create_directories(std::filesystem::path(path), error);
    return error;
}

NativeString withoutTrailingSeparators(NativeString path)
{
    const auto isSeparator = [](NativeChar c) {
#ifdef _WIN32
        return c == NativeChar('/') || c == NativeChar('\\');
#else
        return c == NativeChar('/');
#endif
    };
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

} // namespace vantor::platform
