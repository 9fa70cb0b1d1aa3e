#!/usr/bin/env bash
# check-man-options.sh PROGRAM MANPAGE: every long option that `PROGRAM --help` prints is
# described in the roff source MANPAGE, and the page renders without a warning.
set -euo pipefail
program=$1 page=$2
missing=0
source=$(sed 's/\\-/-/g' "$page")
for option in $("$program" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
  if ! grep -qE -- "^\.B[IR]? (.* )?\"?$option([^a-z0-9-]|\$)" <<<"$source"; then
    echo "$page: $option of '$(basename "$program") --help' is not described"
    missing=1
  fi
done
warnings=""
command -v man >/dev/null && warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
if [ -n "$warnings" ]; then
  echo "$page: man warns:"
  echo "$warnings"
  missing=1
fi
exit $missing
