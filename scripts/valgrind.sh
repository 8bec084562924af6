#!/usr/bin/env bash
# valgrind.sh: the integration suites under valgrind's memcheck: the
# real-stack suites (unixODBC with SQLite3 and, when a server is
# configured or can be started, PostgreSQL) and the fault sweeps of the
# whole host session on the scripted Driver Manager.
#
# Usage: scripts/valgrind.sh [--short] [BUILD-DIR]
#
# BUILD-DIR (default $KZODB_VALGRIND_BUILD_DIR, else build-valgrind/ beside
# the sources) is configured RelWithDebInfo without sanitizers when it is
# new, and built.
# Each test program of the labels "realstack" and "faults" then runs once
# under memcheck, with the command and environment ctest gives it. A run
# fails on any memory error, and on any definite leak that
# scripts/valgrind.supp does not name: that file suppresses, by object
# name, only what unixODBC, its drivers and their libraries lose on their
# own. --short runs the two fault sweeps and the statement and catalog
# real-stack suites only (about 15 s on 2 cores), the form scripts/test.sh
# runs on its native build.
#
# Without KZODB_PG_HOST a throw-away PostgreSQL server is started (and
# stopped on exit) when the server binaries are there; otherwise the
# PostgreSQL tests skip, unless KZODB_REQUIRE_PG=1. Each program's memcheck
# report stays in BUILD-DIR/valgrind/NAME.log.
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
build=${1:-${KZODB_VALGRIND_BUILD_DIR:-$root/build-valgrind}}
supp=$root/scripts/valgrind.supp
jobs=$(nproc)

command -v valgrind >/dev/null 2>&1 || "$root/scripts/setup.sh"

pgdir=""
cleanup() {
  if [ -n "$pgdir" ]; then
    "$root/scripts/pg.sh" stop "$pgdir" || true
    rm -rf "$pgdir"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$short" -eq 0 ] && [ -z "${KZODB_PG_HOST:-}" ]; then
  pgdir=$(mktemp -d /tmp/kzodb-vgpg.XXXXXX)
  if "$root/scripts/pg.sh" start "$pgdir"; then
    eval "$("$root/scripts/pg.sh" env "$pgdir")"
    export KZODB_PG_HOST KZODB_PG_PORT KZODB_PG_USER KZODB_PG_PASSWORD KZODB_PG_DB
  else
    echo "valgrind.sh: no PostgreSQL server could be started" >&2
  fi
fi

# A folder already configured (the native build of scripts/test.sh, say)
# is used as it is, as long as it has no sanitizers, which memcheck cannot
# run beside.
echo "== build in $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZODB_SANITIZE=OFF \
        -DKZODB_BENCHMARKS=OFF >/dev/null
elif grep -q '^KZODB_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  die "$build is a sanitizer build; memcheck needs one without"
fi
cmake --build "$build" -j "$jobs" >/dev/null

# NAME<RS>VAR=VALUE<US>...<RS>COMMAND<US>ARG... for each test of the
# labels; the record and unit separators are in no path or value, and
# neither is white space to read, so an empty environment stays a field.
list=$(ctest --test-dir "$build" -L 'realstack|faults' --show-only=json-v1 |
  python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    env = []
    for p in t.get("properties", []):
        if p["name"] == "ENVIRONMENT":
            env = p["value"]
    print(t["name"] + "\x1e" + "\x1f".join(env) + "\x1e" + "\x1f".join(t["command"]))
')

mkdir -p "$build/valgrind"
passed=0
failed=0
failures=()
while IFS=$'\x1e' read -r name env cmd; do
  [ -n "$name" ] || continue
  if [ "$short" -eq 1 ]; then
    case "$name" in
      fault_*|statement_real_test|catalog_realstack_test) ;;
      *) continue ;;
    esac
  fi
  IFS=$'\x1f' read -r -a envs <<<"$env"
  # These cases hand freed handles to unixODBC on purpose, and unixODBC
  # reads (and writes) the freed memory to judge them: memcheck reports
  # that inside the Driver Manager, and the answer then depends on what
  # the freed memory holds, so they cannot run here.
  case "$name" in
    statement_real_test)
      envs+=("GTEST_FILTER=-*FailingStatementHandsBackItsHandleAndDiagnostic*") ;;
    careless_realstack_test)
      envs+=("GTEST_FILTER=-FreedHandlesTest.*") ;;
  esac
  IFS=$'\x1f' read -r -a argv <<<"$cmd"
  log=$build/valgrind/$name.log
  echo "== $name"
  start=$SECONDS
  # GoogleTest's death tests would fork under valgrind; none of these
  # suites has one, and threads are not checked here.
  if env "${envs[@]}" valgrind --tool=memcheck --error-exitcode=97 \
       --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
       --suppressions="$supp" --num-callers=40 --keep-debuginfo=yes \
       --log-file="$log" "${argv[@]}" >"$log.out" 2>&1; then
    passed=$((passed + 1))
    echo "   ok ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "   FAILED ($((SECONDS - start)) s): $log"
    tail -n 30 "$log.out"
    grep -A 30 -E 'definitely lost in|Invalid (read|write)|uninitialised|Mismatched' "$log" |
      head -n 80 || true
  fi
done <<<"$list"

echo "== memcheck: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || { printf '   %s\n' "${failures[@]}"; die "memcheck found errors"; }
