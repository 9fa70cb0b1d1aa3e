#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# and only when one of them is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  qt6-base-dev libqcustomplot-dev libimagequant-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libsqlite3-dev nettle-dev  # the mission archive: its SQLite file and the captures' SHA-256
  libpq-dev  # the mission archive on a PostgreSQL server (libpq)
  postgresql  # initdb and pg_ctl: the tests' throw-away clusters (scripts/test-postgres.sh), psql
  xvfb xauth fonts-dejavu-core fonts-liberation2
  dbus at-spi2-core python3-pyatspi  # tests/app/atspi_check.py: the window as a screen reader reads it
  time  # /usr/bin/time -v: peak memory in bench/peak-memory.sh
  dpkg-dev file  # make package: the Debian package's dependencies (dpkg-shlibdeps)
  desktop-file-utils appstream man-db  # tests of the menu entry, the metainfo and the manual pages
  clang-tidy-22 python3  # scripts/run-clang-tidy.sh (make test): one clang-tidy version (bookworm-security)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
