#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, made with Debian's initdb and pg_ctl: a cluster in
# a new temporary folder that listens on a Unix socket in that folder only (no TCP port), so that
# no test ever reaches a server the machine happens to run, and no one else reaches this one.
#
#   scripts/test-postgres.sh start STATE   makes and starts a cluster; STATE (a file) gets its folder
#   scripts/test-postgres.sh stop STATE    stops the cluster of STATE and removes its folder and STATE
#   scripts/test-postgres.sh halt STATE    stops it, the folder kept (a test of a stopped server)
#   scripts/test-postgres.sh resume STATE  starts a halted cluster again
#
# With TARVIK_PG_DURABLE=1 the cluster keeps PostgreSQL's durable defaults (fsync, synchronous
# commits, full pages) and gets the memory of a real server (the benchmarks); without, it trades
# them for speed, as a throw-away cluster may.
#
# The tests connect as the superuser tarvik_test without a password over the socket (the folder
# is open to the cluster's user alone); members of the role tarvik_password_users log in with a
# password (scram-sha-256), for the tests of passwords. initdb refuses to run as root: run as
# root (make test in a container), the cluster runs as the user postgres (the server package's),
# or nobody where there is none. A cluster left by an interrupted run is removed by the next start.
set -euo pipefail

command=${1:-}
state=${2:-}
[ -n "$command" ] && [ -n "$state" ] || { echo "usage: $0 start|stop|halt|resume STATE" >&2; exit 2; }
state=$(realpath -m "$state")
cd /tmp  # a folder the cluster's user may enter

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] && [ -x "$bin/pg_ctl" ] || {
  echo "test-postgres: no PostgreSQL server under /usr/lib/postgresql (scripts/install-deps.sh installs it)" >&2
  exit 1
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    local user=postgres
    id -u "$user" >/dev/null 2>&1 || user=nobody
    setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups -- "$@"
  else
    "$@"
  fi
}

owner() {
  if [ "$(id -u)" -eq 0 ]; then
    if id -u postgres >/dev/null 2>&1; then echo postgres; else echo nobody; fi
  else
    id -un
  fi
}

stop_cluster() {
  local dir=$1 mode=$2
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m "$mode" -w -t 60 stop >/dev/null 2>&1 || true
  fi
}

case "$command" in
  start)
    if [ -f "$state" ]; then  # left by an interrupted run
      old=$(cat "$state")
      case "$old" in /tmp/tarvik-pg.*) stop_cluster "$old" immediate; rm -rf "$old" ;; esac
      rm -f "$state"
    fi
    dir=$(mktemp -d /tmp/tarvik-pg.XXXXXX)
    chown "$(owner)" "$dir"
    chmod 700 "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U tarvik_test --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
    cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
max_connections = 60
deadlock_timeout = 200ms
EOF
    if [ "${TARVIK_PG_DURABLE:-0}" = 1 ]; then
      printf 'shared_buffers = 1GB\nmax_wal_size = 4GB\n' >>"$dir/data/postgresql.conf"
    else
      printf 'fsync = off\nsynchronous_commit = off\nfull_page_writes = off\nshared_buffers = 64MB\n' \
        >>"$dir/data/postgresql.conf"
    fi
    cat >"$dir/data/pg_hba.conf" <<EOF
local all +tarvik_password_users scram-sha-256
local all all trust
EOF
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
      { cat "$dir/server.log" >&2; rm -rf "$dir"; exit 1; }
    "$bin/psql" -X -q -h "$dir" -U tarvik_test -d postgres -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE tarvik_password_users NOLOGIN" >/dev/null
    echo "$dir" >"$state"
    echo "test-postgres: a cluster in $dir"
    ;;
  stop)
    [ -f "$state" ] || exit 0
    dir=$(cat "$state")
    case "$dir" in /tmp/tarvik-pg.*) ;; *) echo "test-postgres: $state names no test cluster" >&2; exit 1 ;; esac
    stop_cluster "$dir" fast
    rm -rf "$dir"
    rm -f "$state"
    ;;
  halt)
    dir=$(cat "$state")
    stop_cluster "$dir" fast
    ;;
  resume)
    dir=$(cat "$state")
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null
    ;;
  *)
    echo "usage: $0 start|stop|halt|resume STATE" >&2
    exit 2
    ;;
esac
