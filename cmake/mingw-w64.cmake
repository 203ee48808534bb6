# Cross toolchain for the engine's Windows leg: mingw-w64 (x86_64, posix thread model) on Debian.
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVANTOR_BUILD_GUI=OFF
# Only the engine and its GoogleTest tests build this way (there is no Qt for mingw here). The tests run under Wine:
# scripts/lib/windows-leg.sh does it all, and `ctest` in the build folder works too (Wine is the emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTOR_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix flavour: the win32 one has no std::thread / std::mutex.
set(CMAKE_C_COMPILER ${VANTOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTOR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables: libstdc++, libgcc and winpthread linked in. An .exe that needs the mingw DLLs exits silently
# under Wine when they are not on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests registered with add_test(... COMMAND <target>) run through Wine. The prefix and quiet logging come from the
# tests' ENVIRONMENT (cmake/VantorTest.cmake).
find_program(VANTOR_WINE NAMES wine wine64)
if(VANTOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOR_WINE})
endif()
