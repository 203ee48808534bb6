# Shared by scripts/run, scripts/test and .ci/run. Source it; it defines functions only.

VANTOR_ROOT=${VANTOR_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
VANTOR_BUILD=${VANTOR_BUILD:-$VANTOR_ROOT/build}

# Debian packages by purpose.
# dpkg-dev: dpkg-shlibdeps, which names the linked libraries in the .deb of `cpack` (cmake/Packaging.cmake).
VANTOR_PKGS_BUILD="cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libqt6sql6-sqlite libqt6sql6-psql
 qt6-translations-l10n
 libqt6svg6 libgtest-dev fonts-wqy-microhei dpkg-dev"
# dosfstools and exfatprogs make the FAT and exFAT drives of the coarse-time test (it skips where the kernel will
# not mount them).
VANTOR_PKGS_TEST="postgresql-15 xvfb xauth rsync dosfstools exfatprogs"
# The package test (scripts/lib/package-test.sh): the .deb's tools, and the check of its desktop entry.
VANTOR_PKGS_PACKAGE="dpkg-dev desktop-file-utils"
# The format check of scripts/test (scripts/lib/format-check.sh): clang-format with git clang-format.
VANTOR_PKGS_FORMAT="clang-format"
# The transfer benchmark's peers (cp, find and sync come with coreutils/findutils).
VANTOR_PKGS_BENCH="rsync"
# Watching the window by hand under Xvfb: screenshots (import) and clicks and keys (xdotool); scripts/watch.
VANTOR_PKGS_WATCH="imagemagick xdotool"
# The Windows leg: mingw-w64 (the -posix flavour has std::thread/std::mutex), Wine to run the tests, GoogleTest's
# sources to build for Windows, the host Qt tools (moc, rcc) that the Qt for Windows builds with, rsvg-convert for the
# pictures (that Qt has no QtSvg), Qt's Chinese translations to ship, xz for the Qt cache, zip for the portable ZIP.
VANTOR_PKGS_WINDOWS="g++-mingw-w64-x86-64-posix wine wine64 googletest qt6-base-dev-tools librsvg2-bin
 qt6-translations-l10n xz-utils zip unzip sqlite3"
# The fuzz targets (scripts/fuzz, and the corpus replay of scripts/test): clang with libFuzzer and the sanitizer
# runtimes (libclang-rt-14-dev holds them; Debian's clang only recommends it).
VANTOR_PKGS_FUZZ="clang libclang-rt-14-dev"

say() { printf '%s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else say "vantor: need root (or sudo) to run: $*"; return 1; fi
}

# ensure_packages PKG...: installs the packages that are not installed yet.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "vantor: installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ensure_wine_locale: makes the host locale zh_CN.UTF-8 (that the Windows programs run in under Wine) when it is
# missing, and prints its name. Wine takes a Windows system's code page from it: 936, as on the Chinese Windows of
# Vantor's users (names in Chinese need the UTF-8 half on the host).
ensure_wine_locale() {
    if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
        ensure_packages locales >&2
        as_root localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 >&2
    fi
    echo zh_CN.UTF-8
}

# wine_local_app_data: the host folder of %LOCALAPPDATA% in the Wine prefix $WINEPREFIX (where the editor keeps its
# drafts on Windows); empty when Wine cannot tell.
wine_local_app_data() {
    winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')" 2>/dev/null
}

# build_vantor [extra cmake args...]: configures (once) and builds in $VANTOR_BUILD.
build_vantor() {
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    if [ ! -f "$VANTOR_BUILD/CMakeCache.txt" ]; then
        cmake -S "$VANTOR_ROOT" -B "$VANTOR_BUILD" -G Ninja "$@" || return 1
    elif [ $# -gt 0 ]; then
        cmake "$VANTOR_BUILD" "$@" || return 1
    fi
    cmake --build "$VANTOR_BUILD" -j "$jobs"
}

# start_postgres: starts a throw-away PostgreSQL server on 127.0.0.1 and exports VANTOR_TEST_PG.
# stop_postgres ends it and removes its files. The server refuses to run as root: root runs it as "postgres".
start_postgres() {
    local bin=/usr/lib/postgresql/15/bin port runas=()
    [ -x "$bin/initdb" ] || { say "vantor: PostgreSQL 15 server binaries are missing"; return 1; }
    VANTOR_PG_DIR=$(mktemp -d /tmp/vantor-pg.XXXXXX)
    chmod 755 "$VANTOR_PG_DIR"
    mkdir -p "$VANTOR_PG_DIR/data" "$VANTOR_PG_DIR/sock" "$VANTOR_PG_DIR/log"
    if [ "$(id -u)" -eq 0 ]; then
        id -u postgres >/dev/null 2>&1 || useradd --system --no-create-home postgres
        chown -R postgres "$VANTOR_PG_DIR/data" "$VANTOR_PG_DIR/sock" "$VANTOR_PG_DIR/log"
        runas=(runuser -u postgres --)
    fi
    chmod 700 "$VANTOR_PG_DIR/data"
    "${runas[@]}" "$bin/initdb" -D "$VANTOR_PG_DIR/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
        >"$VANTOR_PG_DIR/initdb.log" 2>&1 || { cat "$VANTOR_PG_DIR/initdb.log" >&2; return 1; }
    for port in 54329 54339 54349 54359 54369; do
        if "${runas[@]}" "$bin/pg_ctl" -D "$VANTOR_PG_DIR/data" -l "$VANTOR_PG_DIR/log/server.log" -w -t 30 start \
            -o "-p $port -k $VANTOR_PG_DIR/sock -c listen_addresses=127.0.0.1 -c fsync=off" >/dev/null 2>&1; then
            "$bin/createdb" -h 127.0.0.1 -p "$port" -U postgres vantor_test || return 1
            export VANTOR_PG_PORT=$port
            export VANTOR_TEST_PG="Provider=PostgreSQL;Host=127.0.0.1;Port=$port;Database=vantor_test;User ID=postgres"
            say "vantor: PostgreSQL test server on 127.0.0.1:$port"
            return 0
        fi
    done
    say "vantor: the PostgreSQL test server did not start:"; cat "$VANTOR_PG_DIR/log/server.log" >&2
    return 1
}

stop_postgres() {
    [ -n "${VANTOR_PG_DIR:-}" ] || return 0
    local runas=()
    [ "$(id -u)" -eq 0 ] && runas=(runuser -u postgres --)
    "${runas[@]}" /usr/lib/postgresql/15/bin/pg_ctl -D "$VANTOR_PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$VANTOR_PG_DIR"
    VANTOR_PG_DIR=
}

# run_tsan_tests: builds the engine's thread test and its mirror tests, the run core's tests (the runs on their
# worker thread, handing lines and results to the owner's), the store's worker and the drafts page that loads on it,
# with the thread sanitizer (VANTOR_TSAN=ON) in
# $VANTOR_BUILD_TSAN (default build-tsan/ beside build/) and runs them with every report fatal; one line per test
# program. Qt is not built with the sanitizer: in the Qt-linked programs the sanitizer ignores what Qt's own code
# calls (ignore_noninstrumented_modules; QtTest's watchdog thread otherwise reports a race inside Qt), and our code
# hands data between threads under mutexes it can see. Returns non-zero on a build failure, a failing test or a
# sanitizer report.
#   VANTOR_SKIP_TSAN=1            skip it (quick local runs); default: run
#   VANTOR_TSAN_CMAKE_ARGS="..."  extra cmake arguments (.ci/run: warnings as errors, libstdc++ assertions)
#   GTEST_FILTER=...              GoogleTest reads it
run_tsan_tests() {
    if [ "${VANTOR_SKIP_TSAN:-0}" = 1 ]; then
        say "tsan: skipped (VANTOR_SKIP_TSAN=1)"
        return 0
    fi
    local build=${VANTOR_BUILD_TSAN:-$VANTOR_ROOT/build-tsan} started=$SECONDS jobs target log status began
    local passed skipped options targets=(engine_TestEngineThreads engine_TestSyncEngine core_TestSyncRuns
        core_TestBackupRuns core_TestRunSafety core_TestStoreJob gui_TestDraftCatalogue) failed=()
    jobs=$(nproc 2>/dev/null || echo 2)
    say "tsan: building ${targets[*]} with the thread sanitizer in $build"
    mkdir -p "$build/test-logs"
    # shellcheck disable=SC2086 # VANTOR_TSAN_CMAKE_ARGS is a list of words
    cmake -S "$VANTOR_ROOT" -B "$build" -G Ninja -DVANTOR_TSAN=ON -DVANTOR_BUILD_GUI=ON -DBUILD_TESTING=ON \
        ${VANTOR_TSAN_CMAKE_ARGS:-} >"$build/configure.log" 2>&1 \
        || { cat "$build/configure.log" >&2; say "tsan: configuring FAILED"; return 1; }
    cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$build/build.log" 2>&1 \
        || { cat "$build/build.log" >&2; say "tsan: building FAILED (log: $build/build.log)"; return 1; }
    for target in "${targets[@]}"; do
        log="$build/test-logs/$target.log"
        began=$SECONDS status=0 options=
        [[ $target == core_* || $target == gui_* ]] && options=ignore_noninstrumented_modules=1
        (TSAN_OPTIONS=$options tsan_run "$build/tests/$target") >"$log" 2>&1 || status=$?
        if [ "$status" -ne 0 ] && ! grep -q '^\[==========\] Running\|^\*\*\*\*\*\*\*\*\* Start testing' "$log"; then
            # It died before its tests began: GCC 12's runtime cannot place its shadow memory under the kernel's
            # wider address randomisation (vm.mmap_rnd_bits 32, sometimes 28; "unexpected memory mapping" or a
            # segmentation fault). The program runs again with randomisation off for it alone.
            say "tsan: $target did not start (exit status $status: $(grep -m1 -o 'unexpected memory mapping' "$log" \
                || echo 'no message')); vm.mmap_rnd_bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo '?');" \
                "again with address randomisation off (setarch -R)"
            began=$SECONDS status=0
            (TSAN_OPTIONS=$options tsan_run setarch "$(uname -m)" -R "$build/tests/$target") >"$log" 2>&1 || status=$?
        fi
        if [ "$status" -eq 0 ] && grep -q 'WARNING: ThreadSanitizer' "$log"; then
            status=66
        fi
        if [ "$status" -eq 0 ]; then
            passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\.$/\1/p; s/^Totals: \([0-9]*\) passed.*$/\1/p' "$log")
            skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests*, listed below:$/\1/p
                s/^Totals: .* \([0-9]*\) skipped.*$/\1/p' "$log")
            say "tsan: $target passed (${passed:-?} tests passed, ${skipped:-0} skipped; $((SECONDS - began)) s)"
        else
            cat "$log" >&2
            if [ "$status" -eq 124 ]; then
                say "tsan: $target timed out"
            elif grep -q 'WARNING: ThreadSanitizer' "$log"; then
                say "tsan: $target: the thread sanitizer reported (above)"
            fi
            say "tsan: $target FAILED (exit status $status; log: $log)"
            failed+=("$target")
        fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
        say "tsan: ${#failed[@]} of ${#targets[@]} test programs failed: ${failed[*]}"
        return 1
    fi
    say "tsan: all ${#targets[@]} test programs passed ($((SECONDS - started)) s with the build)"
}

# run_asan_tests: builds every test with the address and undefined-behaviour sanitizers (VANTOR_SANITIZE=ON) in
# $VANTOR_BUILD_ASAN (default build-asan/ beside build/) and runs them all through ctest, with every sanitizer
# report fatal (a leak too). The PostgreSQL test server of scripts/test serves them as it serves the plain build.
# Returns non-zero on a build failure, a failing test or a report.
#   VANTOR_SKIP_ASAN=1            skip it (quick local runs); default: run
#   VANTOR_ASAN_CMAKE_ARGS="..."  extra cmake arguments (.ci/run: warnings as errors, libstdc++ assertions)
run_asan_tests() {
    if [ "${VANTOR_SKIP_ASAN:-0}" = 1 ]; then
        say "asan: skipped (VANTOR_SKIP_ASAN=1)"
        return 0
    fi
    local build=${VANTOR_BUILD_ASAN:-$VANTOR_ROOT/build-asan} started=$SECONDS jobs status=0
    jobs=$(nproc 2>/dev/null || echo 2)
    say "asan: building every test with the address and undefined-behaviour sanitizers in $build"
    mkdir -p "$build"
    # shellcheck disable=SC2086 # VANTOR_ASAN_CMAKE_ARGS is a list of words
    cmake -S "$VANTOR_ROOT" -B "$build" -G Ninja -DVANTOR_SANITIZE=ON -DBUILD_TESTING=ON ${VANTOR_ASAN_CMAKE_ARGS:-} \
        >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; say "asan: configuring FAILED"; return 1; }
    cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 \
        || { tail -n 80 "$build/build.log" >&2; say "asan: building FAILED (log: $build/build.log)"; return 1; }
    say "asan: running every test ($((SECONDS - started)) s for the build)"
    # The GUI tests with the slow unwinder on every allocation: Debian's Qt has no frame pointers, and the stacks
    # of Qt's own lasting allocations must reach the Qt functions that tests/lsan.supp names.
    asan_ctest "$build" "$jobs" "" -E '^gui\.' || status=$?
    asan_ctest "$build" "$jobs" fast_unwind_on_malloc=0 -R '^gui\.' || status=$?
    if [ "$status" -ne 0 ]; then
        say "asan: FAILED (a test failed or a sanitizer reported: above)"
        return 1
    fi
    say "asan: every test passed under the sanitizers ($((SECONDS - started)) s with the build)"
}

# asan_ctest BUILD JOBS EXTRA_ASAN_OPTIONS CTEST_ARGS...: ctest in BUILD with every sanitizer report fatal.
# The leak checker's own tracer can crash while it stops the threads at exit ("LeakSanitizer has encountered a
# fatal error", seen in gui.SupportNotices after every one of its tests had passed): that is no finding, so
# when it is the only failure the failed programs run once more, and the step says so.
asan_ctest() {
    local build=$1 jobs=$2 extra=$3 log status=0
    shift 3
    sanitized_ctest() {
        (cd "$build" && ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1${extra:+:$extra}${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
            LSAN_OPTIONS="suppressions=$VANTOR_ROOT/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
            ctest --output-on-failure -j "$jobs" "$@")
    }
    log=$(mktemp)
    sanitized_ctest "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$log" \
        && ! grep -qE "ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:|^FAIL!" "$log"; then
        say "asan: the leak checker itself failed at a program's exit (no finding); running the failed programs again"
        status=0
        sanitized_ctest --rerun-failed || status=$?
    fi
    rm -f "$log"
    return "$status"
}

# tsan_run COMMAND...: runs a program built with the thread sanitizer; the first report ends it (status 66).
tsan_run() {
    LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}" timeout 600 "$@" </dev/null
}

# build_fuzz_targets: configures (once) and builds the libFuzzer targets of tests/fuzz with clang in
# $VANTOR_BUILD_FUZZ (default build-fuzz/ beside build/): VANTOR_FUZZ=ON, no tests, only the fuzz targets and the
# libraries they link. Extra cmake arguments: VANTOR_FUZZ_CMAKE_ARGS. Build output in $VANTOR_BUILD_FUZZ/build.log.
build_fuzz_targets() {
    local build=${VANTOR_BUILD_FUZZ:-$VANTOR_ROOT/build-fuzz} jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    mkdir -p "$build"
    if [ ! -f "$build/CMakeCache.txt" ] || [ -n "${VANTOR_FUZZ_CMAKE_ARGS:-}" ]; then
        # libstdc++ assertions as in CI: a bounds check fires where a read stays inside an allocation.
        # shellcheck disable=SC2086 # VANTOR_FUZZ_CMAKE_ARGS is a list of words
        CC=clang CXX=clang++ cmake -S "$VANTOR_ROOT" -B "$build" -G Ninja -DVANTOR_FUZZ=ON -DBUILD_TESTING=OFF \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS ${VANTOR_FUZZ_CMAKE_ARGS:-} \
            >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; say "fuzz: configuring FAILED"; return 1; }
    fi
    cmake --build "$build" -j "$jobs" --target vantor_fuzz_targets >"$build/build.log" 2>&1 \
        || { tail -n 60 "$build/build.log" >&2; say "fuzz: building FAILED (log: $build/build.log)"; return 1; }
}

# fuzz_targets: the names of the fuzz targets, one a line (each has its seed corpus in tests/fuzz/<name>/).
fuzz_targets() {
    local dir
    for dir in "$VANTOR_ROOT"/tests/fuzz/fuzz_*/; do
        basename "$dir"
    done
}

# fuzz_env COMMAND...: runs a fuzz target with every sanitizer report fatal and its scratch files in memory where
# there is /dev/shm.
fuzz_env() {
    local tmp=${TMPDIR:-/tmp}
    [ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
    TMPDIR=$tmp LC_ALL=C.UTF-8 \
        ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" "$@"
}

# run_fuzz_replay: builds the fuzz targets (build_fuzz_targets) and runs every file of each seed corpus
# tests/fuzz/<target>/ through its target once, under the address and undefined-behaviour sanitizers: a regression
# run of seconds, not a campaign. One line per target; a crash, leak, sanitizer report or timeout (10 s an input)
# fails it (log in $VANTOR_BUILD_FUZZ/replay-logs/).
#   VANTOR_SKIP_FUZZ=1   skip it (quick local runs); default: run
run_fuzz_replay() {
    if [ "${VANTOR_SKIP_FUZZ:-0}" = 1 ]; then
        say "fuzz: replay skipped (VANTOR_SKIP_FUZZ=1)"
        return 0
    fi
    local build=${VANTOR_BUILD_FUZZ:-$VANTOR_ROOT/build-fuzz} started=$SECONDS target log status count failed=()
    say "fuzz: building the fuzz targets with clang in $build"
    build_fuzz_targets || return 1
    mkdir -p "$build/replay-logs"
    for target in $(fuzz_targets); do
        log="$build/replay-logs/$target.log"
        count=$(find "$VANTOR_ROOT/tests/fuzz/$target" -maxdepth 1 -type f | wc -l)
        status=0
        # Files, not the folder: libFuzzer runs each file once and stops, and writes nothing into the corpus.
        (find "$VANTOR_ROOT/tests/fuzz/$target" -maxdepth 1 -type f -print0 | sort -z \
            | fuzz_env xargs -0 timeout 300 "$build/fuzz/$target" -timeout=10 -rss_limit_mb=2048 \
                -artifact_prefix="$build/replay-logs/$target-") </dev/null >"$log" 2>&1 || status=$?
        if [ "$status" -eq 0 ]; then
            say "fuzz: $target replayed $count inputs"
        else
            tail -n 60 "$log" >&2
            say "fuzz: $target FAILED on its corpus (exit status $status; log: $log)"
            failed+=("$target")
        fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
        say "fuzz: ${#failed[@]} targets failed their corpus: ${failed[*]}"
        return 1
    fi
    say "fuzz: every corpus replayed ($((SECONDS - started)) s with the build)"
}
