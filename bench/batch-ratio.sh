#!/usr/bin/env bash
# Batch speed of tarvik-decode against what no program can beat, as ratios:
#   export    tarvik-decode --export DIR on a capture of 8000 frames of each kind, against the
#             I/O floor: cat of the capture and of the four CSV files it writes, into one file;
#             DIR holds the files of the run before (they are replaced), and then again into a
#             new folder each run
#   start-up  tarvik-decode on an empty capture, against a bare process: cat of the empty file
# The two commands of a pair run in turn, run by run, so that a machine whose speed drifts
# slows both alike; the median of the per-pair ratios is printed beside its target.
#
# Usage: bench/batch-ratio.sh [BUILD_DIR] [PAIRS]
set -euo pipefail
export LC_ALL=C  # the same decimal separator for every run, and "." in $EPOCHREALTIME

build=${1:-build}
pairs=${2:-21}
decode="$build/cli/tarvik-decode"
mkcapture="$build/tools/tarvik-mkcapture"
for tool in "$decode" "$mkcapture"; do
  [ -x "$tool" ] || { echo "batch-ratio: $tool not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mkcapture" --each 8000 -o "$work/capture.kss" >/dev/null
: >"$work/empty.kss"

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

# Runs command A and command B in turn PAIRS times (after one warm-up of each) and prints the
# median of the ratios time(A) / time(B). The commands are strings run by `eval`.
median_ratio() {
  local a=$1 b=$2 n=$3 i t0 t1 t2
  eval "$a" && eval "$b"
  for ((i = 0; i < n; i++)); do
    t0=$(now_us)
    eval "$a"
    t1=$(now_us)
    eval "$b"
    t2=$(now_us)
    echo "$((t1 - t0)) $((t2 - t1))"
  done | awk '{ r[NR] = $1 / $2; ta[NR] = $1; tb[NR] = $2 }
    function median(v, n,   i, j, x) {
      for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    END { printf "%.2f %.2f %.2f\n", median(r, NR), median(ta, NR) / 1000, median(tb, NR) / 1000 }'
}

report() {
  local label=$1 result=$2 target=$3 ratio ms_a ms_b verdict=MISSED
  read -r ratio ms_a ms_b <<<"$result"
  awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }' && verdict=met
  printf '%-30s median ratio %5s  (%.2f ms against %.2f ms)  target: at most %s  %s\n' \
    "$label" "$ratio" "$ms_a" "$ms_b" "$target" "$verdict"
}

echo
echo "capture: $(stat -c %s "$work/capture.kss") bytes, 8000 frames of each kind; $pairs pairs of runs"
export_cmd="\"\$decode\" --export \"\$work/export\" \"\$work/capture.kss\" >/dev/null"
floor_cmd="cat \"\$work/capture.kss\" \"\$work\"/export/*.csv >\"\$work/floor.out\""
report "export / I/O floor" "$(median_ratio "$export_cmd" "$floor_cmd" "$pairs")" 2
# The same into a folder of its own each time: nothing to replace, so no older file to free and
# no write-out that the file system starts when a file is renamed over another.
fresh=0
fresh_cmd="fresh=\$((fresh + 1)); \"\$decode\" --export \"\$work/new-\$fresh\" \"\$work/capture.kss\" >/dev/null"
report "export to a new folder / floor" "$(median_ratio "$fresh_cmd" "$floor_cmd" "$pairs")" 2
startup_cmd="\"\$decode\" \"\$work/empty.kss\" >/dev/null"
bare_cmd="cat \"\$work/empty.kss\" >/dev/null"
report "start-up / bare process" "$(median_ratio "$startup_cmd" "$bare_cmd" $((pairs * 5)))" 3
