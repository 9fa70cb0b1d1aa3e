#!/usr/bin/env bash
# run-clang-tidy.sh [BUILD]: clang-tidy 22 (.clang-tidy) over every C++ source of the tree that
# BUILD (default build/) compiles: the program, the tests, the tools and, when BUILD was
# configured with TARVIK_BUILD_BENCH (the ci preset is), the benchmarks. BUILD must have been
# built (Qt's moc writes the "x.moc" files that some sources include). Runs nproc at a time.
# Prints each finding once, with the path of the file in the source tree, and their number;
# exits 1 when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "error: $build/compile_commands.json not found: build first (make build, or cmake --preset ci)" >&2
  exit 2
fi
# One version of clang-tidy, so that a new release's checks never fail the build unasked
# (scripts/install-deps.sh installs it).
tidy=clang-tidy-22
command -v "$tidy" >/dev/null || {
  echo "error: $tidy not found (apt-get install clang-tidy-22)" >&2
  exit 2
}
root=$(pwd -P)
build=$(cd "$build" && pwd -P)

# The sources of the tree that the build compiles; the build's own generated files (moc output)
# are left out.
mapfile -t files < <(python3 -c '
import json, os, sys
root, build = sys.argv[1] + "/", sys.argv[2] + "/"
with open(build + "compile_commands.json") as f:
    entries = json.load(f)
names = {os.path.normpath(os.path.join(e["directory"], e["file"])) for e in entries}
print("\n".join(sorted(n for n in names if n.startswith(root) and not n.startswith(build))))
' "$root" "$build")
[ ${#files[@]} -gt 0 ] || { echo "error: no source of $root in $build/compile_commands.json" >&2; exit 2; }

# The compile commands are gcc's, -Werror included; two warnings of clang's own about code that
# is not this tree's are turned off: __COUNTER__ in Google Benchmark's BENCHMARK macro (a C2y
# extension to clang) and the deprecated get_temporary_buffer that libstdc++ 12 calls in
# std::stable_sort. gcc still checks for deprecated calls in this tree's code.
extra=(--extra-arg=-Wno-c2y-extensions --extra-arg=-Wno-deprecated-declarations)

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Each run writes its own log (parallel runs would mix their lines); a run that fails without a
# finding (clang-tidy itself crashing) leaves an error line of its own.
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 1 sh -c '
  log="$3/$(printf %s "$6" | md5sum | cut -c1-32).log"
  "$1" -p "$2" --quiet "$4" "$5" "$6" >"$log" 2>&1 || {
    status=$?
    grep -qE ": (warning|error):" "$log" ||
      echo "$6:1:1: error: clang-tidy exited with status $status [clang-tidy]" >>"$log"
  }' sh "$tidy" "$build" "$logs" "${extra[@]}"

# One line per finding, each reported once: a header is read by many sources, and it is seen
# through the link in BUILD/include/<target>/ that tarvik_expose_headers made, so that path is
# turned back into the header's own path in the source tree.
findings=$(cat "$logs"/*.log |
  grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' |
  sed -E "s#^$build/include/[^/]+/#$root/#; s#^$root/##" |
  sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "$(wc -l <<<"$findings") clang-tidy findings in ${#files[@]} sources"
  exit 1
fi
echo "no clang-tidy findings in ${#files[@]} sources"
