#include "platform/ProcessMemory.h"

#include <windows.h>
#include <psapi.h>

namespace vantor::platform {

std::uint64_t residentBytes(std::error_code& error) noexcept
{
    error.clear();
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return 0;
    }
    return counters.WorkingSetSize;
}

bool trimWorkingSet() noexcept
{
    // (SIZE_T)-1 for both bounds asks the system to remove as many pages as it can from the working set.
    return SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1)) != 0;
}

} // namespace vantor::platform
