#pragma once

// Whether this test program runs under Wine rather than Windows (never, elsewhere). Wine cannot do everything
// Windows does — its CopyFileExW never calls its progress routine, so no hook runs inside a file — and a test skips
// just those cases there, saying so.
#ifdef _WIN32
#include <windows.h>

namespace vantor::test {
inline bool runningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
} // namespace vantor::test
#else
namespace vantor::test {
inline bool runningUnderWine()
{
    return false;
}
} // namespace vantor::test
#endif
