#!/usr/bin/env bash
# atspi_check.sh PROGRAM CAPTURE: runs atspi_check.py (the window as a screen reader reads it)
# in a virtual X display with a D-Bus session of its own; the AT-SPI bus starts on demand in that
# session. Exit status 77 (skipped) when a tool it needs is missing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb dbus-run-session dbus-send /usr/bin/python3 /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/install-deps.sh)"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is missing"; exit 77; }
runtime=$(mktemp -d)
xvfb=
stop_display() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null; xvfb=; }
trap 'stop_display; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

# Xvfb picks a free display number itself and writes it to descriptor 3 once it listens. Without
# -noreset it would reset whenever its last client leaves (the AT-SPI bus launcher, the first
# program), and a program connecting in that moment would find no display.
start_display() {
  : >"$runtime/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$runtime/display" 2>"$runtime/xvfb.log" &
  xvfb=$!
  for _ in $(seq 1 100); do
    [ -s "$runtime/display" ] && { export DISPLAY=":$(tr -d '\n' <"$runtime/display")"; return 0; }
    sleep 0.1
  done
  return 1
}

# Should the program still not reach its display, the check starts afresh, up to four times.
for attempt in 1 2 3 4; do
  if start_display; then
    dbus-run-session -- /usr/bin/python3 "$here/atspi_check.py" "$1" "$2" 2> >(grep -v -e '^dbus-daemon\[' >&2)
    status=$?
    [ "$status" -ne 3 ] && exit "$status"
  fi
  alive=gone; [ -n "$xvfb" ] && kill -0 "$xvfb" 2>/dev/null && alive=running
  echo "attempt $attempt: the program did not start on display $DISPLAY (Xvfb $alive); Xvfb said:"
  cat "$runtime/xvfb.log"
  stop_display
  sleep 2
done
exit 1
