#!/usr/bin/env bash
# The Linux packages: makes the .deb and the .tar.gz with cpack from a build folder (into a scratch folder), unpacks
# the .deb into a fresh root with dpkg -x and checks its fields, its Depends (every Qt library the programs link, the
# SQL drivers, the font, Qt's translations) and its files; then starts the installed programs from that root on the
# system's Qt (LD_LIBRARY_PATH as it is) under a fresh home: both print their version without a display or a data
# folder, the window (offscreen) seeds the shipped connection files into ~/.local/share/Vantor, creates its two
# databases there without the connection dialog and keeps running until it gets SIGTERM, and vantor-cli then runs on
# that same store. Nothing in the installed tree may change. Exits non-zero on any failure; removes its scratch
# folder. Called by scripts/test after ctest; runs on its own too.
#   package-test.sh [BUILD_DIR]   default: $VANTOR_BUILD (build/), built first when it is not up to date
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# shellcheck disable=SC2086 # a list of words
ensure_packages $VANTOR_PKGS_PACKAGE

build=$(cd "${1:-$VANTOR_BUILD}" && pwd)
started=$SECONDS
fail() { say "package: $*"; exit 1; }

work=$(mktemp -d /tmp/vantor-package.XXXXXX)
window=
cleanup() {
    if [ -n "$window" ] && kill -0 "$window" 2>/dev/null; then
        kill -KILL "$window" 2>/dev/null || true
        wait "$window" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target vantor vantor-cli >"$work/build.log" 2>&1 \
    || { cat "$work/build.log" >&2; fail "building the programs FAILED"; }
(cd "$build" && cpack -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack FAILED"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$work/cpack/vantor_${version}_$(dpkg --print-architecture).deb
tgz=$(ls "$work"/cpack/vantor-"$version"-linux-*.tar.gz 2>/dev/null) || true
[ -f "$deb" ] || { ls "$work/cpack" >&2 || true; fail "cpack made no $(basename "$deb")"; }
[ -f "$tgz" ] || fail "cpack made no vantor-$version-linux-*.tar.gz"

# The control fields.
for field in "Package=vantor" "Version=$version" "Architecture=$(dpkg --print-architecture)" "Section=video"; do
    [ "$(dpkg-deb -f "$deb" "${field%%=*}")" = "${field#*=}" ] \
        || fail "the .deb's ${field%%=*} is '$(dpkg-deb -f "$deb" "${field%%=*}")', not '${field#*=}'"
done
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] && [ -n "$(dpkg-deb -f "$deb" Description)" ] \
    || fail "the .deb has no Maintainer or no Description"

root=$work/root
dpkg -x "$deb" "$root"
prefix=$root/usr

# Depends: the packages of every Qt library the two programs link, and what Qt loads by name at run time. Each
# named once.
depends=$(dpkg-deb -f "$deb" Depends)
named=$(sed 's/[,|]/\n/g' <<<"$depends" | sed 's/(.*)//; s/:any//; s/^ *//; s/ *$//; /^$/d' | sort)
[ -z "$(uniq -d <<<"$named")" ] || fail "Depends names a package twice: $(uniq -d <<<"$named" | xargs) ($depends)"
required="libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6sql6 libqt6svg6 libqt6sql6-sqlite
 libqt6sql6-psql fonts-wqy-microhei qt6-translations-l10n"
for lib in $(readelf -d "$prefix/bin/vantor" "$prefix/bin/vantor-cli" \
    | sed -n 's/.*(NEEDED).*\[\(libQt6[^]]*\)\]/\1/p' | sort -u); do
    required="$required $(dpkg -S "*/$lib" | head -n 1 | cut -d: -f1)"
done
for package in $required; do
    grep -qx "$package" <<<"$named" || fail "Depends does not name $package: $depends"
done

# The files: the programs alone in bin/ (a shipped file beside them would make the program take its folder for a
# portable one), the shipped files in share/vantor, the menu entry and its icon. The archive holds the same tree.
bin=$(cd "$prefix/bin" && echo *)
[ "$bin" = "vantor vantor-cli" ] || fail "bin/ holds $bin"
for file in share/vantor/DBSetting.dat share/vantor/DBSetting2.dat share/vantor/vantor-support.ini \
            share/vantor/docs/guide.html share/applications/vantor.desktop \
            share/icons/hicolor/scalable/apps/vantor.svg; do
    [ -s "$prefix/$file" ] || fail "the .deb holds no /usr/$file"
done
desktop-file-validate "$prefix/share/applications/vantor.desktop" || fail "vantor.desktop is not valid (above)"
grep -qx 'Exec=vantor' "$prefix/share/applications/vantor.desktop" \
    && grep -qx 'Icon=vantor' "$prefix/share/applications/vantor.desktop" \
    || fail "vantor.desktop does not start vantor with the icon vantor"
diff <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./usr/||p' | grep -v '/$' | sed '/^$/d' | sort) \
     <(tar -tzf "$tgz" | sed 's|^[^/]*/||' | grep -v '/$' | sed '/^$/d' | sort) >"$work/trees.diff" \
    || { cat "$work/trees.diff" >&2; fail "the .tar.gz and the .deb hold different files (< .deb, > .tar.gz)"; }

# The installed tree as it is now: every entry's kind, size, time and mode.
snapshot() { (cd "$root" && find . -printf '%p %y %s %T@ %m\n' | sort); }
snapshot >"$work/tree.before"

# The programs, as a user starts them: a home of their own, no data folder named, the system's Qt.
home=$work/home
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
installed() {
    env -u VANTOR_DATA_DIR -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" \
        XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8 "$@" </dev/null
}
out=$(installed "$prefix/bin/vantor-cli" --version) || fail "vantor-cli --version exited with status $?"
[ "$out" = "vantor-cli $version" ] || fail "vantor-cli --version printed '$out'"
status=0
out=$(installed env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/vantor" --version 2>"$work/err") \
    || status=$?
[ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "vantor --version without a display exited with status $status"; }
[ "$out" = "vantor $version" ] || fail "vantor --version printed '$out'"
[ -z "$(ls -A "$home")" ] || fail "--version wrote into the home folder: $(find "$home" -mindepth 1 -printf '%P ')"

# The window: up when both databases are there, still up a second later, then asked to go with SIGTERM.
data=$home/.local/share/Vantor
installed env QT_QPA_PLATFORM=offscreen "$prefix/bin/vantor" >"$work/vantor.log" 2>&1 &
window=$!
for ((i = 0; i < 150; i++)); do
    [ -s "$data/vantor.db" ] && [ -s "$data/vantor2.db" ] && break
    kill -0 "$window" 2>/dev/null || break
    sleep 0.1
done
sleep 1
if ! kill -0 "$window" 2>/dev/null; then
    status=0
    wait "$window" || status=$?
    window=
    cat "$work/vantor.log" >&2
    fail "the installed vantor ended early with status $status" \
        "(data folder: $(find "$data" -mindepth 1 -printf '%P ' 2>/dev/null))"
fi
kill -TERM "$window"
status=0
wait "$window" || status=$?
window=
[ "$status" -eq 143 ] || { cat "$work/vantor.log" >&2; fail "vantor ended with status $status on SIGTERM"; }
for file in DBSetting.dat DBSetting2.dat; do
    cmp -s "$prefix/share/vantor/$file" "$data/$file" || fail "$file was not seeded into $data"
done
for db in vantor.db vantor2.db; do
    [ -s "$data/$db" ] || { cat "$work/vantor.log" >&2; fail "the installed vantor made no $db in $data (a dialog?)"; }
done
if grep -l "An Error Has occurred" "$data"/*.log 2>/dev/null; then
    fail "the installed vantor wrote a crash-log line"
fi

# vantor-cli finds the window's store by itself: a sync run on it (no entries ticked) succeeds.
status=0
installed "$prefix/bin/vantor-cli" sync >"$work/sync.json" 2>"$work/sync.log" || status=$?
[ "$status" -eq 0 ] \
    || { cat "$work/sync.log" >&2; fail "vantor-cli sync on the window's data folder exited with status $status"; }
grep -q '"failed": *0' "$work/sync.json" || { cat "$work/sync.json" >&2; fail "vantor-cli sync reported failures"; }
shared=$(find "$home/.local/share" -mindepth 1 -maxdepth 1 -printf '%P ')
[ "$shared" = "Vantor " ] || fail "the programs wrote into ~/.local/share: $shared"

snapshot | diff "$work/tree.before" - >"$work/tree.diff" \
    || { cat "$work/tree.diff" >&2; fail "the programs changed the installed tree (above)"; }

say "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB) and $(basename "$tgz"): installed, started and" \
    "closed; data in ~/.local/share/Vantor, the installed tree unchanged ($((SECONDS - started)) s)"
