#pragma once

#include <cstdint>
#include <system_error>

namespace vantor::platform {

// Bytes of this process that are resident in memory now (the working set on Windows, the resident set elsewhere).
// Returns 0 and sets `error` when the counters cannot be read.
std::uint64_t residentBytes(std::error_code& error) noexcept;

// Gives memory this process no longer uses back to the system: the working set is trimmed to its minimum on
// Windows, free heap pages are returned with malloc_trim on glibc. Returns false when the platform has no such
// call or the call failed; nothing else changes.
bool trimWorkingSet() noexcept;

} // namespace vantor::platform
