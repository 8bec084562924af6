#!/usr/bin/env bash
# run.sh: sets up the machine, builds the driver and kzodb, and runs the
# kzodb demo.
#
# Installs what is missing (scripts/setup.sh), builds libkz553odb.so and
# kzodb in build/ (Release), and runs `kzodb demo`: an SQLite data source
# of its own in build/kzodb-demo (odbcinst.ini, odbc.ini, the database and
# the picture of the memo check), and a tour of the driver's exports that
# ends with the memo's bytes checked and a rolled-back transaction.
#
# Usage: scripts/run.sh
#
# Environment: KZODB_BUILD_DIR (default build/ beside the sources),
# KZODB_DEMO_DIR (default kzodb-demo in the build folder).
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -eq 0 ] || die "no arguments expected (see --help)"

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KZODB_BUILD_DIR:-$root/build}
demo=${KZODB_DEMO_DIR:-$build/kzodb-demo}

"$root/scripts/setup.sh"

echo "== build ($build, Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target kzodb -j "$(nproc)"
kzodb=$build/bin/kzodb
[ -x "$kzodb" ] || die "$kzodb was not built"

echo "== kzodb demo --dir $demo"
"$kzodb" demo --dir "$demo"
echo "== kzodb is $kzodb; put it on your path with: ln -s $kzodb ~/.local/bin/kzodb (or: cmake --install $build --prefix ~/.local)"
