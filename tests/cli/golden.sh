#!/usr/bin/env bash
# Runs tarvik-decode on the sample capture and compares every output byte for byte with the
# expected files in tests/cli/golden/. With --update as the first argument it writes them anew.
#
#   golden.sh [--update] TARVIK_DECODE SAMPLE GOLDEN_DIR
set -euo pipefail

update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi
tool=$1 sample=$2 golden=$3

work=$(mktemp -d /tmp/tarvik-golden-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
cp "$sample" "$work/pass.kss"
cd "$work"
export LC_ALL=C

"$tool" pass.kss > out/summary.txt
"$tool" --json pass.kss > out/summary.json
"$tool" --log out/frame-log.txt pass.kss > /dev/null
"$tool" --adcs-csv pass.kss > /dev/null && mv pass.csv out/adcs.csv
"$tool" --tlm 1 pass.kss > /dev/null && mv pass.tlm out/record-1.tlm
"$tool" --tlm 100 pass.kss > /dev/null && mv pass.tlm out/record-100.tlm
LC_ALL=de_DE.UTF-8 "$tool" --tlm 100 pass.kss > /dev/null && mv pass.tlm out/record-100-de_DE.tlm
"$tool" --export exports pass.kss > /dev/null
for f in exports/*.csv; do mv "$f" "out/export-$(basename "$f")"; done

if [ $update -eq 1 ]; then
  rm -f "$golden"/*
  cp out/* "$golden"/
  echo "golden files written to $golden"
  exit 0
fi

status=0
for f in "$golden"/*; do
  name=$(basename "$f")
  if ! cmp -s "$f" "out/$name"; then
    echo "differs from the expected bytes: $name"
    diff <(head -c 2000 "$f") <(head -c 2000 "out/$name") | head -20 || true
    status=1
  fi
done
for f in out/*; do
  [ -e "$golden/$(basename "$f")" ] || { echo "no expected file for: $(basename "$f")"; status=1; }
done
[ $status -eq 0 ] && echo "all outputs match the expected bytes"
exit $status
