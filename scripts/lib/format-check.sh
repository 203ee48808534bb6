#!/usr/bin/env bash
# format-check.sh: fails when a line of C++ under src/ or tests/ that changed since the style took effect (the last
# commit that changed .clang-format) is not written as .clang-format says, and prints what clang-format would make of
# it (`git clang-format <that commit>` rewrites those lines). Older lines are not checked. Outside a git checkout it
# says so and passes.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages $VANTOR_PKGS_FORMAT
cd "$VANTOR_ROOT"
if ! git rev-parse --git-dir >/dev/null 2>&1; then
    say "format: not a git checkout, not checked"
    exit 0
fi
base=$(git log -1 --format=%H -- .clang-format)
status=0
out=$(git clang-format --binary clang-format-14 --diff --extensions cpp,h "$base" -- src tests 2>&1) || status=$?
case "$out" in
    "" | "no modified files to format" | "clang-format did not modify any files")
        say "format: the lines changed since ${base:0:7} follow .clang-format"
        exit 0 ;;
esac
printf '%s\n' "$out"
say "format: lines changed since ${base:0:7} do not follow .clang-format (git clang-format $base rewrites them; status $status)"
exit 1
