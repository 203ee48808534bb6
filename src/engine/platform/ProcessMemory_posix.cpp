/*
 * Reads the resident size from the Mach kernel on Apple systems and from /proc/self/statm
 * elsewhere, while heap trimming does something only under glibc; the two functions share no
 * state.
 */
#include "platform/ProcessMemory.h"

#include <fstream>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__APPLE__)
#include <mach/mach.h>
#endif

namespace vantor::platform {

std::uint64_t residentBytes(std::error_code& error) noexcept
{
    error.clear();
#if defined(__APPLE__)
    mach_task_basic_info_data_t info{};
    // In and out: tells task_info how many integers `info` has room for.
    mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
    if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&info), &count)
        != KERN_SUCCESS) {
        error = std::make_error_code(std::errc::io_error);
        return 0;
    }
    return info.resident_size;
#else
    // /proc/self/statm: total pages, then resident pages.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t totalPages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages)) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return 0;
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    // statm counts pages, not bytes: 2560 resident pages of 4096 bytes give 10485760. If sysconf
    // reports no size, 4096 is assumed.
    return residentPages * static_cast<std::uint64_t>(pageSize > 0 ? pageSize : 4096);
#endif
}

bool trimWorkingSet() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
    return true;
#else
    return false;
#endif
}

} // namespace vantor::platform
