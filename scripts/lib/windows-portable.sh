#!/usr/bin/env bash
# The portable ZIP for Windows: packs build-win/ with cpack into Vantor-<version>-windows-x64.zip, unpacks it into a
# scratch folder and starts it there under Wine with nothing else on its path: vantor-cli makes the demo drafts in
# the prefix's %LOCALAPPDATA% (where the editor keeps them) and lists them; the window starts on the offscreen
# platform, creates its databases beside itself and keeps running; a sync entry for one demo draft is put into that
# database and `vantor-cli sync` mirrors the draft onto its target, which must then equal the draft. Exits non-zero
# on any failure. Called by windows-leg.sh with the Wine environment set (WINEPREFIX, one wineserver running).
#   windows-portable.sh BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build=${1:?usage: windows-portable.sh BUILD_DIR}
say "windows: packing the portable ZIP"
rm -rf "$build/package"
(cd "$build" && cpack -G ZIP -B "$build/package" >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
zip=$(ls "$build"/package/Vantor-*-windows-x64.zip)
say "windows: $(basename "$zip"): $(du -k "$zip" | cut -f1) KiB packed, $(unzip -l "$zip" | tail -1 | awk '{print $2}') files"

check=$build/portable-check
rm -rf "$check"
mkdir -p "$check"
unzip -q "$zip" -d "$check"
dir=$(ls -d "$check"/Vantor-*-windows-x64)
for file in vantor.exe vantor-cli.exe Qt6Core.dll platforms/qwindows.dll sqldrivers/qsqlite.dll \
            translations/qtbase_zh_CN.qm DBSetting.dat DBSetting2.dat vantor-support.ini docs/guide.html; do
    [ -f "$dir/$file" ] || { say "windows: the ZIP holds no $file"; exit 1; }
done

# Windows paths of host folders, and the prefix's %LOCALAPPDATA% as a host folder.
winpath() { winepath -w "$1" 2>/dev/null; }
local_app_data=$(wine_local_app_data)
[ -d "$local_app_data" ] || { say "windows: no %LOCALAPPDATA% in the Wine prefix ($local_app_data)"; exit 1; }
rm -rf "$local_app_data/JianyingPro"

run() { # run PROGRAM ARGS...: a program of the unpacked folder, started from there; its output in $check/NAME.log
    local program=$1 log=$check/$(basename "$1" .exe).log
    shift
    (cd "$dir" && wine "$dir/$program" "$@" </dev/null >"$log" 2>&1)
}

run vantor-cli.exe make-demo "$(winpath "$local_app_data")" --drafts 6 --seed 7 \
    || { cat "$check/vantor-cli.log" >&2; say "windows: vantor-cli make-demo failed from the ZIP"; exit 1; }
run vantor-cli.exe drafts || { cat "$check/vantor-cli.log" >&2; say "windows: vantor-cli drafts failed"; exit 1; }
drafts=$(grep -o '"draft_fold_path"' "$check/vantor-cli.log" | wc -l)
[ "$drafts" -ge 6 ] || { cat "$check/vantor-cli.log" >&2; say "windows: vantor-cli listed $drafts demo drafts"; exit 1; }

# The window: it must create its two databases beside itself (the folder is writable) and keep running.
status=0
(cd "$dir" && timeout 20 wine "$dir/vantor.exe" -platform offscreen </dev/null >"$check/vantor.log" 2>&1) || status=$?
if [ "$status" -ne 124 ]; then
    cat "$check/vantor.log" >&2; say "windows: vantor.exe from the ZIP ended early with status $status"; exit 1
fi
for db in vantor.db vantor2.db; do
    [ -s "$dir/$db" ] || { say "windows: vantor.exe from the ZIP did not create $db"; exit 1; }
done
if ls "$dir"/*.log >/dev/null 2>&1 && grep -l "An Error Has occurred" "$dir"/*.log; then
    say "windows: vantor.exe from the ZIP wrote a crash-log line"; exit 1
fi

# A sync entry for the first demo draft, as the window makes it, then the sync run of vantor-cli.
draft=$(ls -d "$local_app_data/JianyingPro/User Data/Projects/com.lveditor.draft"/*/ | head -1)
draft=${draft%/}
# The entry names the folder that receives the draft's copy (a folder of the draft's name inside it).
targets=$check/sync-target
target=$targets/$(basename "$draft")
mkdir -p "$targets"
quoted() { printf "'%s'" "${1//\'/\'\'}"; } # an SQL string literal
sqlite3 "$dir/vantor.db" "INSERT INTO tb_draft_info (draft_name, draft_fold_path_src, tb_draft_fold_path, btype,
    ifdraft, ifcheck) VALUES ($(quoted "$(basename "$draft")"), $(quoted "$(winpath "$draft")"),
    $(quoted "$(winpath "$targets")"), '同步', '草稿', 1)"
run vantor-cli.exe sync || { cat "$check/vantor-cli.log" >&2; say "windows: vantor-cli sync failed from the ZIP"; exit 1; }
diff -r "$draft" "$target" >&2 || { say "windows: the sync from the ZIP left the target unlike the draft"; exit 1; }
say "windows: the portable ZIP started under Wine: $drafts demo drafts listed, the window ran, a sync of" \
    "$(find "$draft" -type f | wc -l) files made its target equal to the draft"
