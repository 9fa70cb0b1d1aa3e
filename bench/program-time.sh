# Sourced by the benchmark scripts: how long a whole program takes, start to end.
#   median_ms COMMAND...   the median of nine runs, in milliseconds (output thrown away)

run_us() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo $((($(date +%s%N) - start) / 1000))
}

median_ms() {
  for _ in 1 2 3 4 5 6 7 8 9; do run_us "$@"; done | sort -n | awk 'NR == 5 { printf "%.1f", $1 / 1000 }'
}
