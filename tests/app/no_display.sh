#!/usr/bin/env bash
# no_display.sh PROGRAM: started where no display can be reached, the desktop program prints one
# line that says so and how to run it anyway, on standard error, and exits with status 1.
set -uo pipefail
program=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" >"$out" 2>"$err"
status=$?
fail=0
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; fail=1; }
[ ! -s "$out" ] || { echo "standard output not empty:"; cat "$out"; fail=1; }
[ "$(wc -l <"$err")" -eq 1 ] || { echo "standard error is not one line:"; cat "$err"; fail=1; }
grep -q 'needs a graphical display' "$err" && grep -q 'xvfb-run' "$err" && grep -q 'tarvik-decode' "$err" ||
  { echo "the line does not say what to do:"; cat "$err"; fail=1; }
exit $fail
