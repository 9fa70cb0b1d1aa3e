#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format (.clang-format) writes it.
# With --fix the files are formatted in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run -Werror)
[ "${1:-}" = "--fix" ] && mode=(-i)
git ls-files '*.cpp' '*.h' | xargs clang-format "${mode[@]}"
