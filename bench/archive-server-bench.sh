#!/usr/bin/env bash
# The mission archive on a PostgreSQL server, on the generated mission year of archive-bench.sh
# (made here when it is missing): four stations add their captures at the same moment, one
# tarvik-archive process each, into one archive; then the queries of tarvik-archive-bench and
# `tarvik-archive series --buckets 1000` as a whole program; then the archive's size.
#
# The four stations: gs-a and gs-b of tarvik-mkmission, and gs-c and gs-d, which receive exactly
# what gs-a and gs-b do (the same bytes at the same times, one FEND more so that the captures are
# their own): every pass reaches two or four stations, and the stations walk through the year side
# by side, as stations of one network do. The server is a throw-away cluster of
# scripts/test-postgres.sh with PostgreSQL's durable defaults (TARVIK_PG_DURABLE=1: fsync and
# synchronous commits on), on the same machine, over its Unix socket; it is removed at the end.
#
# Usage: bench/archive-server-bench.sh BUILD_DIR [WORK_DIR]   (default BUILD_DIR/mission-year)
set -euo pipefail

build=${1:-build}
work=${2:-$build/mission-year}
here=$(cd "$(dirname "$0")/.." && pwd)
archive_tool="$build/cli/tarvik-archive"
mkmission="$build/tools/tarvik-mkmission"
queries="$build/bench/tarvik-archive-bench"
for tool in "$archive_tool" "$mkmission" "$queries"; do
  [ -x "$tool" ] || { echo "archive-server-bench: $tool not built" >&2; exit 1; }
done

mkdir -p "$work"
if [ ! -f "$work/captures/made" ]; then
  rm -rf "$work/captures"
  "$mkmission" -o "$work/captures" | tee "$work/captures/made"
fi
for pair in gs-a:gs-c gs-b:gs-d; do
  from=${pair%%:*} to=${pair##*:}
  if [ ! -f "$work/captures/$to/made" ]; then
    rm -rf "$work/captures/$to"
    mkdir -p "$work/captures/$to"
    for f in "$work/captures/$from"/*.kss; do
      { cat "$f"; printf '\300'; } >"$work/captures/$to/$(basename "$f")"
    done
    touch "$work/captures/$to/made"
  fi
done

state="$work/server.state"
cleanup() { TARVIK_PG_DURABLE=1 "$here/scripts/test-postgres.sh" stop "$state" >/dev/null 2>&1 || true; }
trap cleanup EXIT
# Huge pages held by the kernel's pools (reserved or in use): the server takes them for its shared
# memory when enough are free (huge_pages = try, PostgreSQL's default).
huge_pages_held() { awk '/^HugePages_Total/ { t = $2 } /^HugePages_Free/ { f = $2 } /^HugePages_Rsvd/ { r = $2 } END { print t - f + r }' /proc/meminfo; }
huge_before=$(huge_pages_held)
TARVIK_PG_DURABLE=1 "$here/scripts/test-postgres.sh" start "$state" >/dev/null
if [ "$(huge_pages_held)" -gt "$huge_before" ]; then
  echo "the server's shared memory lies in huge pages"
else
  echo "note: the server's shared memory lies in 4 kB pages (no huge pages free; as root: sysctl -w vm.nr_hugepages=600):"
  echo "      every new server process then faults in each page it reads anew, and the queries of a new connection are slower"
fi
socket=$(cat "$state")
psql_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/psql
sql() { "$psql_bin" -X -q -A -t -h "$socket" -U tarvik_test -d "$1" -c "$2"; }
sql postgres "CREATE DATABASE mission" >/dev/null
uri="postgresql:///mission?host=$socket&user=tarvik_test"
# The schema first, so that the four start on an archive that is there.
"$psql_bin" -X -q -h "$socket" -U tarvik_test -d mission -v ON_ERROR_STOP=1 \
  -f "$here/sql/archive-schema.sql" -f "$here/sql/archive-parameters.sql" >/dev/null

server_cpu() {  # processor seconds of the server: its postmaster and the processes it reaped
  awk '{ printf "%.2f", ($14 + $15 + $16 + $17) / 100 }' "/proc/$(head -n 1 "$socket/data/postmaster.pid")/stat"
}
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
cpu_before=$(server_cpu)
start=$(date +%s%N)
/usr/bin/time -f "%U %S" -o "$work/server-add-clients.txt" bash -c '
  for station in gs-a gs-b gs-c gs-d; do
    "$0" add "$1" --station $station "$2"/captures/$station/*.kss >"$2/server-add-$station.txt" &
  done
  wait' "$archive_tool" "$uri" "$work"
seconds=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.2f", (e - s) / 1e9 }')
cpu_server=$(awk -v a="$cpu_before" -v b="$(server_cpu)" 'BEGIN { printf "%.2f", b - a }')
cpu_clients=$(awk '{ printf "%.2f", $1 + $2 }' "$work/server-add-clients.txt")
frames=$(cat "$work"/server-add-gs-*.txt | awk '{ n += $(NF - 10) + $(NF - 7) + $(NF - 2) } END { print n }')
merged=$(cat "$work"/server-add-gs-*.txt | awk '{ m += $(NF - 7) } END { print m }')
captures=$(cat "$work"/server-add-gs-*.txt | wc -l)
awk -v f="$frames" -v m="$merged" -v c="$captures" -v s="$seconds" -v cs="$cpu_server" -v cc="$cpu_clients" 'BEGIN {
  printf "add, four stations at once: %d frames (%d merged) of %d captures in %.2f s: %.0f frames/s in total (target: at least 50,000)\n", f, m, c, s, f / s
  printf "processor time: server %.1f s, the four adds %.1f s: %.0f frames per processor-second, %.0f frames/s on two free cores\n", cs, cc, f / (cs + cc), 2 * f / (cs + cc)
}'
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "archive: $(sql mission "SELECT count(*) FROM tarvik.frame") frames, $(sql mission "SELECT count(*) FROM tarvik.reception") receptions, $(sql mission "SELECT count(*) FROM tarvik.capture") captures"

"$queries" "$uri" 2>/dev/null | grep -E '^Benchmark|_median'

. "$here/bench/program-time.sh"
series_ms=$(median_ms "$archive_tool" series "$uri" "EPS Type 0/Battery Volt" --buckets 1000)
passes_ms=$(median_ms "$archive_tool" passes "$uri")
true_ms=$(median_ms /bin/true)
echo "tarvik-archive series over the year, --buckets 1000, as a program: ${series_ms} ms (/bin/true: ${true_ms} ms)"
echo "tarvik-archive passes, as a program: ${passes_ms} ms"

# The window's Mission view (when the window is built) over the server, and over a SQLite file of
# the same four stations' captures (made here when missing), one after the other under the same load.
if [ -x "$build/bench/tarvik-mission-bench" ]; then
  sqlite_archive="$work/mission-4-stations.db"
  if [ ! -f "$sqlite_archive" ]; then
    for station in gs-a gs-b gs-c gs-d; do
      "$archive_tool" add "$sqlite_archive.part" --station $station "$work"/captures/$station/*.kss >/dev/null
    done
    mv "$sqlite_archive.part" "$sqlite_archive"
  fi
  for where in "$uri" "$sqlite_archive"; do
    echo "Mission view over ${where%%\?*}:"
    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="default.warning=false" "$build/bench/tarvik-mission-bench" "$where"
  done
fi

# The view for dashboards: one parameter per hour over a month (the README's example).
view_ms=$(median_ms "$psql_bin" -X -q -h "$socket" -U tarvik_test -d mission -c "
  SELECT date_trunc('hour', time) AS hour, avg(value), min(value), max(value)
  FROM tarvik.parameter_values
  WHERE table_name = 'EPS Type 0' AND caption = 'Battery Volt'
    AND time >= '2026-03-01' AND time < '2026-04-01'
  GROUP BY 1 ORDER BY 1")
echo "the README's dashboard query (one parameter per hour over a month), psql as a program: ${view_ms} ms"

capture_bytes=$(cat "$work"/captures/gs-[abcd]/*.kss | wc -c)
sql mission "SELECT 'database: ' || pg_database_size('mission') || ' bytes for ' || $capture_bytes || ' bytes of captures'"
sql mission "SELECT relname || ': ' || pg_total_relation_size(c.oid) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'tarvik' AND c.relkind = 'r' ORDER BY pg_total_relation_size(c.oid) DESC"
