# Cross toolchain for Windows: mingw-w64 (x86_64, posix thread model) on Debian.
#   The whole program, against the Qt for mingw-w64 that scripts/qt-windows provides (QT below is its prefix):
#     cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=QT/lib/cmake/Qt6/qt.toolchain.cmake \
#           -DQT_CHAINLOAD_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64.cmake -DVANTOR_MINGW_STATIC=OFF
#   The engine alone, with no Qt:
#     cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVANTOR_BUILD_GUI=OFF
# scripts/lib/windows-leg.sh does it all and runs the tests under Wine; `ctest` in the build folder works too (Wine is
# the emulator). scripts/qt-windows builds Qt itself with this file too (VANTOR_MINGW_STATIC=OFF).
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

# Engine-only builds make static executables (libstdc++, libgcc and winpthread linked in): an .exe that needs the
# mingw DLLs exits silently under Wine when they are not on its path. Builds with Qt use the DLLs that Qt's own DLLs
# use (one C++ runtime in the process), copied beside the executables.
if(NOT DEFINED VANTOR_MINGW_STATIC OR VANTOR_MINGW_STATIC)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Tests registered with add_test(... COMMAND <target>) run through Wine. The prefix and quiet logging come from the
# tests' ENVIRONMENT (cmake/VantorTest.cmake).
find_program(VANTOR_WINE NAMES wine wine64)
if(VANTOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOR_WINE})
endif()
