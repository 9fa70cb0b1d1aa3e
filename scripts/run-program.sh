#!/usr/bin/env bash
# run-program.sh BUILD CAPTURE...: `make run`. With a display, the desktop program opens with the
# captures already read; without one, one line says so and tarvik-decode shows what they hold.
set -euo pipefail
build=$1
shift
window=$build/app/tarvik-telemetry-decoder
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ] || [ ! -x "$window" ]; then
  if [ -x "$window" ]; then
    echo "no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set), so not the window but tarvik-decode, the same decoding without one, on $*; for the window: xvfb-run make run, or ssh -X"
  fi
  exec "$build/cli/tarvik-decode" "$@"
fi
exec "$window" "$@"
