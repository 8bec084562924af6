#!/bin/bash
# run.sh: sets up the machine, builds the driver and kzodb, and runs the
# kzodb demo.
#
# Installs what is missing (scripts/setup.sh), builds libkz553odb.so and
# kzodb in build/ (Release), and runs `kzodb demo`: an SQLite data source
# of its own in build/kzodb-demo (odbcinst.ini, odbc.ini, the database and
# the picture of the memo check), and a tour of the driver's exports that
# ends with the memo's bytes checked and a rolled-back transaction.
#
# Environment: KZODB_BUILD_DIR (default build/ beside the sources),
# KZODB_DEMO_DIR (default kzodb-demo in the build folder).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KZODB_BUILD_DIR:-$root/build}
demo=${KZODB_DEMO_DIR:-$build/kzodb-demo}

"$root/scripts/setup.sh"

echo "== build ($build, Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target kzodb -j "$(nproc)"
kzodb=$build/src/exports/kzodb
[ -x "$kzodb" ] || { echo "run.sh: $kzodb was not built" >&2; exit 1; }

echo "== kzodb demo --dir $demo"
"$kzodb" demo --dir "$demo"
