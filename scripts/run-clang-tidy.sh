#!/usr/bin/env bash
# run-clang-tidy.sh [BUILD]: clang-tidy (.clang-tidy) over the C++ sources of decode/ outputs/
# views/ app/ cli/ with the compile commands of BUILD (default build/, configured by
# `make build` or `cmake --preset ci`). Prints the findings and their number; exits 1 when
# there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "error: $build/compile_commands.json not found: configure first (make build, or cmake --preset ci)" >&2
  exit 2
fi
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
[ -n "$tidy" ] || { echo "error: clang-tidy not found (apt-get install clang-tidy)" >&2; exit 2; }
root=$(pwd)
mapfile -t files < <(git ls-files 'decode/*.cpp' 'outputs/*.cpp' 'views/*.cpp' 'app/*.cpp' 'cli/*.cpp')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${files[@]/#/$root/}" |
  xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet 2>/dev/null >"$log" || true
# One finding per "file:line:col: warning|error:" line, each reported once (headers are seen by
# several files).
findings=$(grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' "$log" | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "$(wc -l <<<"$findings") clang-tidy findings"
  exit 1
fi
echo "no clang-tidy findings"
