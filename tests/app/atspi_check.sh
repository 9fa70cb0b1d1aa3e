#!/usr/bin/env bash
# atspi_check.sh PROGRAM CAPTURE: runs atspi_check.py (the window as a screen reader reads it)
# in a virtual X display with a D-Bus session of its own; the AT-SPI bus starts on demand in that
# session. Exit status 77 (skipped) when a tool it needs is missing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run dbus-run-session dbus-send /usr/bin/python3 /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/install-deps.sh)"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is missing"; exit 77; }
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
# A virtual display may be gone before the program reaches it (another run took its number at
# the same moment): then the check starts afresh on another one, up to three times.
for attempt in 1 2 3; do
  xvfb-run -a -n $((100 + RANDOM % 400)) -e "$runtime/xvfb.log" -s "-screen 0 1280x1024x24" \
    dbus-run-session -- /usr/bin/python3 "$here/atspi_check.py" "$1" "$2" \
    2> >(grep -v -e '^dbus-daemon\[' >&2)
  status=$?
  [ "$status" -ne 3 ] && exit "$status"
  echo "attempt $attempt: the program did not start on its display; Xvfb said:"
  cat "$runtime/xvfb.log"
done
exit 1
