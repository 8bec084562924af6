#!/bin/bash
# run.sh: builds the driver and runs it once the way a host does.
#
# Installs what is missing (scripts/setup.sh), builds libkz553odb.so and the
# small host kzhost in build/ (Release), declares an SQLite data source in
# a temporary ODBC configuration, and lets kzhost load the driver, load the
# Driver Manager through it and print the data source names.
#
# Environment: KZODB_BUILD_DIR (default build/ beside the sources).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KZODB_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"

echo "== build ($build, Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target kzhost -j "$(nproc)"
kzhost=$build/src/exports/kzhost
[ -x "$kzhost" ] || { echo "run.sh: $kzhost was not built" >&2; exit 1; }

driver=
for dir in "/usr/lib/$(gcc -print-multiarch 2>/dev/null)/odbc" /usr/lib/odbc /usr/lib64 /usr/local/lib; do
  if [ -f "$dir/libsqlite3odbc.so" ]; then
    driver=$dir/libsqlite3odbc.so
    break
  fi
done
[ -n "$driver" ] || { echo "run.sh: the SQLite3 ODBC driver is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kzodb-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/odbcinst.ini" <<EOF
[kzodb SQLite3]
Description = SQLite3 ODBC driver
Driver = $driver
EOF
cat >"$work/odbc.ini" <<EOF
[kzsqlite_demo]
Description = An SQLite database file of this run
Driver = kzodb SQLite3
Database = $work/demo.db
EOF

echo "== kzhost: the data sources the Driver Manager knows"
ODBCSYSINI=$work ODBCINI=$work/odbc.ini KZODB_WINDIR=$work "$kzhost"
