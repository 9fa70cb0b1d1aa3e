#!/usr/bin/env bash
# The mission archive on a generated mission year: tarvik-mkmission writes 1,000,000 telemetry
# frames over 365 days, about six passes a day, two stations, a third of the passes received by
# both (the second one up to 2 s off, each missing some frames), one capture per station and
# pass. Then one tarvik-archive process adds all of them (merging included): its frames a second,
# its peak resident set and the archive's size against the captures'; then the queries
# (build/bench/tarvik-archive-bench) and one run of `tarvik-archive series` as a whole program;
# last, the window's Mission view on the archive (build/bench/tarvik-mission-bench).
# Usage: bench/archive-bench.sh BUILD_DIR [WORK_DIR]   (WORK_DIR keeps the mission; default
# BUILD_DIR/mission-year)
set -euo pipefail

build=${1:-build}
work=${2:-$build/mission-year}
archive_tool="$build/cli/tarvik-archive"
mkmission="$build/tools/tarvik-mkmission"
queries="$build/bench/tarvik-archive-bench"
for tool in "$archive_tool" "$mkmission" "$queries"; do
  [ -x "$tool" ] || { echo "archive-bench: $tool not built" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "archive-bench: /usr/bin/time is missing" >&2; exit 1; }

mkdir -p "$work"
if [ ! -f "$work/captures/made" ]; then
  rm -rf "$work/captures"
  "$mkmission" -o "$work/captures" | tee "$work/captures/made"
fi
capture_bytes=$(cat "$work"/captures/gs-*/*.kss | wc -c)
rm -f "$work/mission.db" "$work/mission.db-wal" "$work/mission.db-shm"

# One process per station, gs-a first; gs-b's captures merge with gs-a's where both received a
# pass. Frames a second: the telemetry frames of the captures over the wall-clock time.
total_frames=0 total_seconds=0 peak_max=0
for station in gs-a gs-b; do
  captures=("$work"/captures/$station/*.kss)
  frames=$(cat "${captures[@]}" | "$build/cli/tarvik-decode" --json /dev/stdin 2>/dev/null |
    sed -n 's/.*"frames": \([0-9]*\).*/\1/p')
  /usr/bin/time -v -o "$work/time.txt" "$archive_tool" add "$work/mission.db" --station $station \
    "${captures[@]}" > "$work/add-$station.txt"
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$work/time.txt")
  peak_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$work/time.txt")
  merged=$(awk '{ m += $(NF - 7) } END { print m }' "$work/add-$station.txt")
  awk -v st=$station -v f="$frames" -v s="$seconds" -v kb="$peak_kb" -v n=${#captures[@]} -v m="$merged" -v c="$cpu" 'BEGIN {
    printf "add %s: %d frames (%d merged) of %d captures in %.2f s: %.0f frames/s (target: at least 100,000; processor time %.2f s), peak resident set %.1f MB (target: at most 128 MB)\n", st, f, m, n, s, f / s, c, kb * 1024 / 1e6
  }'
  total_frames=$((total_frames + frames))
  total_seconds=$(awk -v a="$total_seconds" -v b="$seconds" 'BEGIN { print a + b }')
done
archive_bytes=$(stat -c %s "$work/mission.db")
awk -v f="$total_frames" -v s="$total_seconds" -v a="$archive_bytes" -v c="$capture_bytes" 'BEGIN {
  printf "add, both stations: %d frames in %.2f s: %.0f frames/s\n", f, s, f / s
  printf "archive: %.1f MB for %.1f MB of captures: %.2f times (target: at most 1.5)\n", a / 1e6, c / 1e6, a / c
}'

"$queries" "$work/mission.db" 2>/dev/null | grep -E '^Benchmark|_median'

# The command as a whole program (start, open, query, print) beside a program that does nothing
# (/bin/true: what starting a process costs here), medians of nine runs.
. "$(dirname "$0")/program-time.sh"
series_ms=$(median_ms "$archive_tool" series "$work/mission.db" "EPS Type 0/Battery Volt" --buckets 1000)
true_ms=$(median_ms /bin/true)
echo "tarvik-archive series over the year, --buckets 1000, as a program: ${series_ms} ms (/bin/true: ${true_ms} ms)"

# The window's Mission view on the same archive (when the window is built): Open Archive up to the
# chart of one parameter over the year, and zoom steps (offscreen).
if [ -x "$build/bench/tarvik-mission-bench" ]; then
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="default.warning=false" "$build/bench/tarvik-mission-bench" "$work/mission.db"
fi
