#!/usr/bin/env bash
# Peak memory (resident set) of tarvik-decode: on a capture of 8000 frames of each kind, on a
# capture of 1 GiB (that capture again and again, made here and deleted afterwards), and on
# /dev/zero, which never ends: its resident set is sampled for a few seconds and must stay flat.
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
    printf '%-52s %7s MB  (target: below %s MB) %s\n' "$label" "$mb" "$target" "$verdict"
  else
    printf '%-52s %7s MB\n' "$label" "$mb"
  fi
}

echo
echo "capture: $(stat -c %s "$work/capture.kss") bytes, 8000 frames of each kind"
report "peak memory of tarvik-decode --export" "$(peak_kb --export "$work/export" "$work/capture.kss")" 64
report "peak memory of tarvik-decode (summary only)" "$(peak_kb "$work/capture.kss")"
report "peak memory of tarvik-decode --log FILE" "$(peak_kb --log "$work/frames.log" "$work/capture.kss")"

# 1 GiB: the capture above, repeated.
big="$work/big.kss"
copies=$(((1073741824 + $(stat -c %s "$work/capture.kss") - 1) / $(stat -c %s "$work/capture.kss")))
for ((i = 0; i < copies; i++)); do cat "$work/capture.kss"; done >"$big"
echo
echo "capture: $(stat -c %s "$big") bytes ($copies copies of the one above)"
report "peak memory of tarvik-decode --log FILE --export DIR" \
  "$(peak_kb --log "$work/big.log" --export "$work/big-export" "$big")" 128
rm -f "$big" "$work/big.log"

# /dev/zero: one endless piece without FEND. The resident set after 1 s and after 5 s; the
# process is then ended. A limit on its address space keeps a fault from taking the machine.
echo
(
  ulimit -v 4194304
  exec "$decode" --log "$work/zero.log" --export "$work/zero-export" /dev/zero
) >/dev/null 2>&1 &
pid=$!
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0; }
sleep 1
early=$(rss_kb)
sleep 4
late=$(rss_kb)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ -n "$early" ] || early=0
[ -n "$late" ] || late=0
report "resident set on /dev/zero after 1 s" "$early"
verdict=MISSED
[ "$late" -gt 0 ] && [ "$((late - early))" -lt 1024 ] && verdict=met
printf '%-52s %7s MB  (target: flat, within 1 MB of the 1 s figure) %s\n' "resident set on /dev/zero after 5 s" \
  "$(awk -v kb="$late" 'BEGIN { printf "%.1f", kb * 1024 / 1e6 }')" "$verdict"
