#!/usr/bin/env bash
# The engine's Windows leg: builds vantor_engine and its GoogleTest tests (tests/engine) with mingw-w64 in
# build-win/ (no Qt: VANTOR_BUILD_GUI=OFF) and runs every test executable under Wine. Exits non-zero when the build
# or any test fails. Called by scripts/test after ctest; runs on its own too.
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
say "windows: building the engine and its tests with mingw-w64 in $build"
mkdir -p "$build"
# shellcheck disable=SC2086 # VANTOR_WIN_CMAKE_ARGS is a list of words
cmake -S "$VANTOR_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$VANTOR_ROOT/cmake/mingw-w64.cmake" \
    -DVANTOR_BUILD_GUI=OFF -DBUILD_TESTING=ON ${VANTOR_WIN_CMAKE_ARGS:-} >"$build/configure.log" 2>&1 \
    || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" >&2

# The Wine prefix lives in the build folder; no display is needed. Mono and Gecko are not wanted (nothing here
# uses .NET or HTML), which also keeps the first start (creating the prefix) short.
# Wine turns Windows names into host file names through the host locale: without a UTF-8 locale, names in
# Chinese cannot be created at all.
export LC_ALL=C.UTF-8
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# End this prefix's wineserver when done (it would linger for a few seconds and hold the build folder).
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "windows: creating the Wine prefix $WINEPREFIX (once, about 10 s)"
    wineboot --init >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log" >&2; exit 1; }
fi
wineserver -w  # the prefix is complete once wineboot's server has finished
# One server for the whole leg: a server that lingers after one program and quits just as the next one connects
# kills that program ("wine client error: recvmsg: Connection reset by peer"). -p keeps it until the trap ends it.
wineserver -p

list="$build/windows-tests.txt"
[ -s "$list" ] || { say "windows: no test executables listed in $list"; exit 1; }
logs="$build/test-logs"
mkdir -p "$logs"
failed=() count=0
while IFS= read -r exe; do
    [ -n "$exe" ] || continue
    name=$(basename "$exe" .exe)
    log="$logs/$name.log"
    count=$((count + 1))
    say "windows: $name.exe"
    # Run from the folder of the executables (writable); the tests' temporary files go to the prefix's %TEMP%.
    status=0
    (cd "$(dirname "$exe")" && timeout 900 wine "$exe" </dev/null >"$log" 2>&1) || status=$?
    if [ "$status" -ne 0 ] && grep -q '^wine client error' "$log"; then
        # Wine's own connection to its server broke (not the test): one more try, said so.
        say "windows: $name.exe lost its Wine server ($(grep -m1 '^wine client error' "$log")); running it again"
        wineserver -p
        status=0
        (cd "$(dirname "$exe")" && timeout 900 wine "$exe" </dev/null >"$log" 2>&1) || status=$?
    fi
    if [ "$status" -eq 0 ]; then
        grep -E '^\[(==========|  PASSED  |  SKIPPED |  FAILED  )\]|tests? (ran|skipped)' "$log" | grep -v 'Running' \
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
