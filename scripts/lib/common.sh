# Shared by scripts/run, scripts/test and .ci/run. Source it; it defines functions only.

VANTOR_ROOT=${VANTOR_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
VANTOR_BUILD=${VANTOR_BUILD:-$VANTOR_ROOT/build}

# Debian packages by purpose.
VANTOR_PKGS_BUILD="cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libqt6sql6-sqlite libqt6sql6-psql
 libqt6svg6 libgtest-dev fonts-wqy-microhei"
VANTOR_PKGS_TEST="postgresql-15 xvfb xauth rsync"
# The transfer benchmark's peers (cp, find and sync come with coreutils/findutils).
VANTOR_PKGS_BENCH="rsync"
# The engine's Windows leg: mingw-w64 (the -posix flavour has std::thread/std::mutex), Wine to run its tests,
# GoogleTest's sources to build for Windows.
VANTOR_PKGS_WINDOWS="g++-mingw-w64-x86-64-posix wine wine64 googletest"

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
