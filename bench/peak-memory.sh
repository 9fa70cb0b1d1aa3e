#!/usr/bin/env bash
# Peak memory (resident set) of tarvik-decode on a capture of 8000 frames of each kind.
# Usage: bench/peak-memory.sh BUILD_DIR
set -euo pipefail

build=${1:-build}
decode="$build/cli/tarvik-decode"
mkcapture="$build/tools/tarvik-mkcapture"
for tool in "$decode" "$mkcapture"; do
  [ -x "$tool" ] || { echo "peak-memory: $tool not built" >&2; exit 1; }
done
if [ ! -x /usr/bin/time ]; then
  echo "peak-memory: /usr/bin/time is missing (Debian package time, installed by scripts/install-deps.sh)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mkcapture" --each 8000 -o "$work/capture.kss"

# Peak resident set of one run of tarvik-decode, in kB.
peak_kb() {
  /usr/bin/time -v -o "$work/time.txt" "$decode" "$@" >/dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}

report() {
  local label=$1 kb=$2 target=${3:-}
  local mb
  mb=$(awk -v kb="$kb" 'BEGIN { printf "%.1f", kb * 1024 / 1e6 }')  # MB of 10^6 bytes
  if [ -n "$target" ]; then
    local verdict=MISSED
    [ "$((kb * 1024))" -lt "$((target * 1000000))" ] && verdict=met
    printf '%-44s %6s MB  (target: below %s MB) %s\n' "$label" "$mb" "$target" "$verdict"
  else
    printf '%-44s %6s MB\n' "$label" "$mb"
  fi
}

echo
echo "capture: $(stat -c %s "$work/capture.kss") bytes, 8000 frames of each kind"
report "peak memory of tarvik-decode --export" "$(peak_kb --export "$work/export" "$work/capture.kss")" 64
report "peak memory of tarvik-decode (summary only)" "$(peak_kb "$work/capture.kss")"
report "peak memory of tarvik-decode --log FILE" "$(peak_kb --log "$work/frames.log" "$work/capture.kss")"
