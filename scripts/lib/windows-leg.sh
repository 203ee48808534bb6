#!/usr/bin/env bash
# The Windows leg: builds the whole program (vantor.exe, vantor-cli.exe) and every test program with mingw-w64 against
# the Qt for Windows of scripts/qt-windows, in build-win/ (bin/ the programs, tests/ the test programs, each with the
# Qt DLLs and plugins beside them), runs every test program under Wine, then packs the portable ZIP and starts it under Wine
# (windows-portable.sh). Exits non-zero when the build, a test or the ZIP fails. Called by scripts/test after ctest;
# runs on its own too.
#   windows-leg.sh --build-only  build, and make the Wine prefix; no tests (scripts/run --windows)
#   VANTOR_SKIP_WINDOWS=1        skip it (quick local runs); default: run
#   VANTOR_BUILD_WIN=DIR         build folder (default: build-win/ beside build/); the Wine prefix lives in DIR/wine
#   VANTOR_WIN_CMAKE_ARGS="..."  extra cmake arguments (.ci/run: warnings as errors, libstdc++ assertions)
#   GTEST_FILTER=...             GoogleTest reads it; Wine passes it on
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "${VANTOR_SKIP_WINDOWS:-0}" = 1 ]; then
    say "windows: skipped (VANTOR_SKIP_WINDOWS=1)"
    exit 0
fi

ensure_packages $VANTOR_PKGS_WINDOWS

build=${VANTOR_BUILD_WIN:-$VANTOR_ROOT/build-win}
jobs=$(nproc 2>/dev/null || echo 2)
qt=$("$VANTOR_ROOT/scripts/qt-windows")
say "windows: building the whole program and its tests with mingw-w64 against $qt in $build"
# A folder configured for another Qt (or for the engine alone) starts over: the toolchain cannot change in place.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qxF "VANTOR_QT_WINDOWS_PREFIX:INTERNAL=$qt" "$build/CMakeCache.txt"; then
    say "windows: $build was configured otherwise; configuring it afresh"
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
mkdir -p "$build"
# Release at -O2, as the Linux build: debug information makes the mingw build much slower and the ZIP larger, and
# GCC 12 at -O3 warns falsely (-Wrestrict) inside std::string.
# shellcheck disable=SC2086 # VANTOR_WIN_CMAKE_ARGS is a list of words
cmake -S "$VANTOR_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$VANTOR_ROOT/cmake/mingw-w64.cmake" -DVANTOR_MINGW_STATIC=OFF \
    -DVANTOR_QT_WINDOWS_PREFIX:INTERNAL="$qt" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" ${VANTOR_WIN_CMAKE_ARGS:-} \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" >&2

# The Wine prefix lives in the build folder; no display is needed. Mono and Gecko are not wanted (nothing here
# uses .NET or HTML), which also keeps the first start (creating the prefix) short.
# Wine turns Windows names into host file names through the host locale: without a UTF-8 locale, names in
# Chinese cannot be created at all; a Chinese one gives the programs the code page of a Chinese Windows (936).
wine_locale=$(ensure_wine_locale)
export LC_ALL=$wine_locale
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# End this prefix's wineserver when done (it would linger for a few seconds and hold the build folder).
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "windows: creating the Wine prefix $WINEPREFIX (once, about 10 s)"
    wineboot --init >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log" >&2; exit 1; }
fi
# The prefix is complete once wineboot's server has finished; a server kept by an earlier run by hand is ended.
timeout 60 wineserver -w || wineserver -k
# One server for the whole leg: a server that lingers after one program and quits just as the next one connects
# kills that program ("wine client error: recvmsg: Connection reset by peer"). -p keeps it until the trap ends it.
wineserver -p

[ "${1:-}" = --build-only ] && exit 0

list="$build/windows-tests.txt"
[ -s "$list" ] || { say "windows: no test executables listed in $list"; exit 1; }
logs="$build/test-logs"
mkdir -p "$logs"
failed=() count=0
# The Qt for Windows has no PostgreSQL driver: the store's PostgreSQL cases skip here (see the README).
unset VANTOR_TEST_PG VANTOR_REQUIRE_PG
while IFS=$'\t' read -r exe kind arguments; do
    [ -n "$exe" ] || continue
    read -ra args <<<"${arguments:-}"
    name=$(basename "$exe" .exe)
    log="$logs/$name.log"
    report=""
    if [ "$kind" = qttest ]; then
        # QtTest's report to a pipe is lost under Wine: it goes to a file (in the system code page), read back here.
        report="$logs/$name.report.txt"
        rm -f "$report"
        args+=(-o "$(winepath -w "$report"),txt")
    fi
    count=$((count + 1))
    say "windows: $name.exe"
    # Run from the folder of the executables (writable); the tests' temporary files go to the prefix's %TEMP%.
    status=0
    (cd "$(dirname "$exe")" && timeout 900 wine "$exe" "${args[@]}" </dev/null >"$log" 2>&1) || status=$?
    if [ "$status" -ne 0 ] && grep -q '^wine client error' "$log"; then
        # Wine's own connection to its server broke (not the test): one more try, said so.
        say "windows: $name.exe lost its Wine server ($(grep -m1 '^wine client error' "$log")); running it again"
        wineserver -p
        status=0
        (cd "$(dirname "$exe")" && timeout 900 wine "$exe" "${args[@]}" </dev/null >"$log" 2>&1) || status=$?
    fi
    if [ -n "$report" ] && [ -f "$report" ]; then
        iconv -f GB18030 -t UTF-8 "$report" >>"$log" 2>/dev/null || cat "$report" >>"$log"
    fi
    if [ "$status" -eq 0 ]; then
        grep -E '^\[(==========|  PASSED  |  SKIPPED |  FAILED  )\]|tests? (ran|skipped)|^Totals:' "$log" | grep -v 'Running' \
            | sed 's/^/    /' >&2 || true
    else
        grep -v 'wine32 is missing\|multiarch\|dpkg --add-architecture\|apt-get install wine32' "$log" >&2 || true
        [ "$status" -eq 124 ] && say "windows: $name.exe timed out"
        say "windows: $name.exe FAILED (exit status $status; log: $log)"
        failed+=("$name")
    fi
done <"$list"

if [ ${#failed[@]} -gt 0 ]; then
    say "windows: ${#failed[@]} of $count test programs failed under Wine: ${failed[*]}"
    exit 1
fi
say "windows: all $count test programs passed under Wine"

"$VANTOR_ROOT/scripts/lib/windows-portable.sh" "$build"
