#!/usr/bin/env bash
# soak.sh: many whole host sessions in a row, through the driver and, in the
# same run, the same ODBC calls straight through unixODBC, to show that the
# driver loses nothing a long-running host would notice.
#
# Usage: scripts/soak.sh [--short] [build-folder]   (default: build at the top)
#
# Full form: 100,000 sessions on SQLite and 5,000 on PostgreSQL; --short:
# 2,000 and 200 (the test soak_short, which scripts/test.sh runs). KZODB_SOAK_SQLITE and
# KZODB_SOAK_PG override the counts. Each session connects, creates a
# table, sends a memo in and reads it back as a memo block, reads a row as
# text, takes the table and column lists, drops the table and disconnects.
#
# The PostgreSQL server is the one of KZODB_PG_* when they are set, else
# the one of KZODB_SERVERS_DIR/pg.env (the test run's fixture), and
# otherwise a throw-away one (tests/servers/pg.sh) on 127.0.0.1. The driver loop
# and the direct loop of one database run side by side, each in a process
# of its own. A loop passes when no block of kzgmem is alive at the end and
# its open descriptors are the same after the warm-up and at the end; the
# run passes when, besides, the driver loop's resident growth exceeds the
# direct loop's by no more than 1 MiB plus 0.5 % of the direct growth (the
# page granularity and the allocator's arenas make smaller differences
# noise; a loss of 30 bytes a session already shows at 100,000 sessions).
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
short=0
if [ "${1:-}" = --short ]; then
  short=1
  shift
fi
build=${1:-$root/build}
if [ "$short" -eq 1 ]; then
  n_sqlite=${KZODB_SOAK_SQLITE:-2000}
  n_pg=${KZODB_SOAK_PG:-200}
else
  n_sqlite=${KZODB_SOAK_SQLITE:-100000}
  n_pg=${KZODB_SOAK_PG:-5000}
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
    die "configure failed"
fi
cmake --build "$build" --target kz553odb_soak -j "$(nproc)" >/dev/null ||
  die "build failed"
soak=$build/bin/kz553odb_soak

find_driver() {
  local d
  for d in /usr/lib/x86_64-linux-gnu/odbc /usr/lib/odbc /usr/lib64 /usr/local/lib; do
    [ -f "$d/$1" ] && { echo "$d/$1"; return; }
  done
}
sqlite_driver=$(find_driver libsqlite3odbc.so)
pg_driver=$(find_driver psqlodbca.so)
[ -n "$sqlite_driver" ] || die "no SQLite3 ODBC driver"
[ -n "$pg_driver" ] || die "no PostgreSQL ODBC driver"

# SQLite's files on a memory file system when there is one: the loop
# measures memory, not the disk's syncs.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/kzsoak.XXXXXX")
pgdir=""
cleanup() {
  [ -z "$pgdir" ] || "$root/tests/servers/pg.sh" stop "$pgdir" >/dev/null 2>&1 || true
  [ -z "$pgdir" ] || rm -rf "$pgdir"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server of the test run's fixture (the test soak_short), when the
# environment names none.
if [ -z "${KZODB_PG_HOST:-}" ] && [ -n "${KZODB_SERVERS_DIR:-}" ] &&
   [ -f "$KZODB_SERVERS_DIR/pg.env" ]; then
  . "$KZODB_SERVERS_DIR/pg.env"
fi
if [ -z "${KZODB_PG_HOST:-}" ]; then
  pgdir=$(mktemp -d /tmp/kzsoak-pg.XXXXXX)
  "$root/tests/servers/pg.sh" start "$pgdir" >/dev/null || die "no PostgreSQL"
  eval "$("$root/tests/servers/pg.sh" env "$pgdir")"
fi

cat >"$work/odbcinst.ini" <<INI
[kzsoak SQLite3]
Driver = $sqlite_driver

[kzsoak PostgreSQL]
Driver = $pg_driver
INI
cat >"$work/odbc.ini" <<INI
[kzsoak]
Driver = kzsoak SQLite3
Database = $work/default.db

[kzsoakpg]
Driver = kzsoak PostgreSQL
Servername = $KZODB_PG_HOST
Port = $KZODB_PG_PORT
Database = $KZODB_PG_DB
INI
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini KZODB_WINDIR=$work

# run_pair NAME DSN SESSIONS BLOBTYPE DB_DRIVER DB_DIRECT: both loops side
# by side; their figures land in $work/NAME-*.out.
run_pair() {
  local name=$1 dsn=$2 n=$3 blob=$4
  "$soak" driver "$dsn" "$5" soak_driver "$n" "$blob" >"$work/$name-driver.out" 2>&1 &
  local p1=$!
  "$soak" direct "$dsn" "$6" soak_direct "$n" "$blob" >"$work/$name-direct.out" 2>&1 &
  local p2=$!
  local r1=0 r2=0
  wait "$p1" || r1=$?
  wait "$p2" || r2=$?
  [ "$r1" -eq 0 ] && [ "$r2" -eq 0 ]
}

# field FILE KEY: one value of a figures line.
field() {
  tr ' ' '\n' <"$1" | sed -n "s/^$2=//p" | tail -n 1
}

failed=0
# judge NAME: prints both loops' figures and compares their growth.
judge() {
  local name=$1 m
  for m in driver direct; do
    if ! grep -q '^mode=' "$work/$1-$m.out"; then
      echo "soak: $name $m loop failed:"; cat "$work/$1-$m.out"
      failed=1
      return
    fi
  done
  local gd gr
  gd=$(( $(field "$work/$1-driver.out" rss_end_kb) - $(field "$work/$1-driver.out" rss_start_kb) ))
  gr=$(( $(field "$work/$1-direct.out" rss_end_kb) - $(field "$work/$1-direct.out" rss_start_kb) ))
  local measured seconds_d seconds_r
  measured=$(field "$work/$1-driver.out" measured)
  seconds_d=$(field "$work/$1-driver.out" seconds)
  seconds_r=$(field "$work/$1-direct.out" seconds)
  local allowed=$(( 1024 + (gr > 0 ? gr : 0) / 200 ))
  printf 'soak: %s: %s sessions (growth measured over %s), driver %ss, direct %ss\n' \
    "$name" "$(field "$work/$1-driver.out" sessions)" "$measured" "$seconds_d" "$seconds_r"
  printf 'soak: %s: resident growth driver %d KiB (%d B/session), direct %d KiB (%d B/session), difference %d KiB, allowed %d KiB\n' \
    "$name" "$gd" $(( gd * 1024 / measured )) "$gr" $(( gr * 1024 / measured )) $(( gd - gr )) "$allowed"
  printf 'soak: %s: descriptors driver %s -> %s, direct %s -> %s; kzgmem blocks alive driver before unload %s, at end %s\n' \
    "$name" "$(field "$work/$1-driver.out" fd_start)" "$(field "$work/$1-driver.out" fd_end)" \
    "$(field "$work/$1-direct.out" fd_start)" "$(field "$work/$1-direct.out" fd_end)" \
    "$(field "$work/$1-driver.out" blocks_before_unload)" "$(field "$work/$1-driver.out" blocks_end)"
  if [ $(( gd - gr )) -gt "$allowed" ]; then
    echo "soak: $name: the driver loop grew more than the direct loop"
    failed=1
  fi
}

echo "soak: SQLite, $n_sqlite sessions per loop"
run_pair sqlite kzsoak "$n_sqlite" blob "$work/driver.db" "$work/direct.db" || failed=1
judge sqlite
echo "soak: PostgreSQL, $n_pg sessions per loop"
export KZODB_SOAK_UID=$KZODB_PG_USER KZODB_SOAK_PWD=$KZODB_PG_PASSWORD
run_pair pg kzsoakpg "$n_pg" bytea "$KZODB_PG_DB" "$KZODB_PG_DB" || failed=1
judge pg

[ "$failed" -eq 0 ] || die "FAILED"
echo "soak: passed"
