#!/usr/bin/env bash
# test.sh: the whole test run, as CI runs it (.ci/run calls this alone).
#
# Usage: scripts/test.sh
#
#  1. scripts/setup.sh installs what a fresh Debian 12 machine lacks.
#  2. A throw-away PostgreSQL server and a throw-away MariaDB server start
#     in temporary folders (stopped again on every exit); KZODB_REQUIRE_PG=1
#     and KZODB_REQUIRE_MARIADB=1 make their tests fail, not skip, should
#     one be unreachable.
#  3. Native build in build/ (RelWithDebInfo) and ctest.
#  4. Sanitizer build (AddressSanitizer with leak detection, and
#     UndefinedBehaviorSanitizer) in build-asan/ and ctest.
#  5. The short memcheck run on the native build (scripts/valgrind.sh
#     --short), the ThreadSanitizer run of tests/threads (build-tsan/), the
#     short soak (scripts/soak.sh --short), scripts/fuzz_memo.sh, the
#     Windows cross-builds of both widths (scripts/build_windows.sh, i686
#     and x86_64), the export check of the native libraries and both DLLs
#     (scripts/check_exports.sh).
#  6. ctest in each Windows build: the tests under Wine, the emulator of the
#     cross-build (cmake/mingw-i686.cmake, cmake/mingw-x86_64.cmake), the
#     32-bit ones first, since the 64-bit build's package takes the 32-bit
#     DLL.
#
# Every stage runs even when an earlier one failed; a stage script that is
# missing fails its stage. The summary at the end names each stage's
# outcome, and the last line gives the ctest totals of the native run as
# "N passed, N failed". The status is non-zero when any stage failed.
#
# Environment: KZODB_BUILD_DIR, KZODB_ASAN_BUILD_DIR, KZODB_WIN_BUILD_DIR,
# KZODB_WIN64_BUILD_DIR, KZODB_FUZZ_BUILD_DIR (defaults build/,
# build-asan/, build-win/, build-win64/, build-fuzz/ beside the sources).
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -eq 0 ] || die "no arguments expected (see --help)"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KZODB_BUILD_DIR:-$root/build}
asan_build=${KZODB_ASAN_BUILD_DIR:-$root/build-asan}
win_build=${KZODB_WIN_BUILD_DIR:-$root/build-win}
win64_build=${KZODB_WIN64_BUILD_DIR:-$root/build-win64}
fuzz_build=${KZODB_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=$(nproc)

"$root/scripts/setup.sh"

# The server's folder stands apart from the logs, in /tmp: as root the
# server runs as another user, who must be able to reach it, and its socket
# path must stay short.
work=$(mktemp -d "${TMPDIR:-/tmp}/kzodb-test.XXXXXX")
pgdir=$(mktemp -d /tmp/kzodb-pg.XXXXXX)
mariadbdir=$(mktemp -d /tmp/kzodb-my.XXXXXX)
cleanup() {
  "$root/scripts/pg.sh" stop "$pgdir" || true
  "$root/scripts/mariadb.sh" stop "$mariadbdir" || true
  rm -rf "$work" "$pgdir" "$mariadbdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== PostgreSQL"
"$root/scripts/pg.sh" start "$pgdir"
eval "$("$root/scripts/pg.sh" env "$pgdir")"
export KZODB_PG_HOST KZODB_PG_PORT KZODB_PG_USER KZODB_PG_PASSWORD KZODB_PG_DB
export KZODB_REQUIRE_PG=1

echo "== MariaDB"
"$root/scripts/mariadb.sh" start "$mariadbdir"
eval "$("$root/scripts/mariadb.sh" env "$mariadbdir")"
export KZODB_MARIADB_HOST KZODB_MARIADB_PORT KZODB_MARIADB_USER KZODB_MARIADB_PASSWORD
export KZODB_MARIADB_DB
export KZODB_REQUIRE_MARIADB=1

summary=()
failed_stages=0

# note STATUS TEXT: one line of the summary.
note() {
  summary+=("$(printf '%-6s %s' "$1" "$2")")
  [ "$1" != FAIL ] || failed_stages=$((failed_stages + 1))
}

# ctest_totals LOG: "P F" from ctest's closing count, empty when it has none.
ctest_totals() {
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$1" |
    tail -n 1 | awk '{ print $2 - $1, $1 }'
}

# gtest_cases JUNIT: the GoogleTest verdicts inside ctest's JUnit output.
gtest_cases() {
  local ok fail skip
  ok=$(grep -cE '^\[       OK \] .* \([0-9]+ ms\)$' "$1" || true)
  fail=$(grep -cE '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$1" || true)
  skip=$(grep -cE '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$1" || true)
  echo "GoogleTest cases: $ok passed, $fail failed, $skip skipped"
}

native_passed=0
native_failed=0

# run_ctest LABEL DIR: ctest in a build folder, its totals in the summary.
run_ctest() {
  local label=$1 dir=$2
  local log=$work/$label.log junit=$work/$label.xml totals passed failed
  echo "== $label: ctest"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error \
        --test-output-size-passed 8000000 --output-junit "$junit" 2>&1 | tee "$log" || true
  totals=$(ctest_totals "$log")
  if [ -z "$totals" ]; then
    note FAIL "$label: ctest gave no totals"
    return
  fi
  read -r passed failed <<<"$totals"
  local cases=""
  [ -f "$junit" ] && cases=" ($(gtest_cases "$junit"))"
  if [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]; then
    note ok "$label: ctest $passed passed, $failed failed$cases"
  else
    note FAIL "$label: ctest $passed passed, $failed failed$cases"
  fi
  if [ "$label" = native ]; then
    native_passed=$passed
    native_failed=$failed
  fi
}

# build_and_test LABEL DIR CMAKE-ARGS...: configure, build, run ctest.
build_and_test() {
  local label=$1 dir=$2
  shift 2
  echo "== $label: configure and build in $dir"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"; then
    note FAIL "$label: configure ($dir); ctest did not run"
    return
  fi
  if cmake --build "$dir" -j "$jobs"; then
    note ok "$label: build ($dir)"
  else
    # What did build is still tested; what did not shows as not run.
    note FAIL "$label: build ($dir)"
  fi
  run_ctest "$label" "$dir"
}

# script_stage NAME SCRIPT ARGS...: runs a stage script of the project.
# Every stage is required: a missing script fails its stage.
last_stage_ok=0
script_stage() {
  local name=$1 script=$2
  shift 2
  last_stage_ok=0
  if [ ! -x "$script" ]; then
    if [ -f "$script" ]; then
      note FAIL "$name: stage script ${script#"$root"/} is not executable"
    else
      note FAIL "$name: stage script ${script#"$root"/} is missing"
    fi
    return
  fi
  echo "== $name"
  local log=$work/$name.log
  if "$script" "$@" 2>&1 | tee "$log"; then
    note ok "$name"
    last_stage_ok=1
  else
    note FAIL "$name"
  fi
}

build_and_test native "$build"

# The real unixODBC and its drivers are not instrumented; the fixture keeps
# them mapped so that their static memory is not reported as leaked.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build_and_test sanitizer "$asan_build" -DKZODB_SANITIZE=ON
unset ASAN_OPTIONS UBSAN_OPTIONS

# The short memcheck run reuses the native build: the fault sweeps and two
# real-stack suites, some 15 seconds (scripts/valgrind.sh runs them all).
script_stage valgrind_short "$root/scripts/valgrind.sh" --short "$build"

# ThreadSanitizer: eight sessions at once, built alone in build-tsan/
# (KZODB_TSAN_BUILD_DIR); its suppressions name only ODBC libraries.
tsan_build=${KZODB_TSAN_BUILD_DIR:-$root/build-tsan}
echo "== tsan_threads"
if cmake -S "$root" -B "$tsan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZODB_TSAN=ON \
         -DKZODB_BENCHMARKS=OFF >"$work/tsan_build.log" 2>&1 &&
   cmake --build "$tsan_build" --target threads_test -j "$jobs" >>"$work/tsan_build.log" 2>&1 &&
   ctest --test-dir "$tsan_build" -R '^threads_test$' --output-on-failure 2>&1 | tee "$work/tsan.log"; then
  note ok "tsan_threads: threads_test under ThreadSanitizer ($tsan_build)"
else
  tail -n 30 "$work/tsan_build.log"
  note FAIL "tsan_threads: threads_test under ThreadSanitizer ($tsan_build)"
fi
script_stage soak_short "$root/scripts/soak.sh" --short "$build"

script_stage fuzz_memo "$root/scripts/fuzz_memo.sh" "$fuzz_build"
script_stage build_windows "$root/scripts/build_windows.sh" "$win_build"
windows_built=$last_stage_ok
script_stage build_windows64 "$root/scripts/build_windows.sh" --arch x86_64 \
  --x86-build "$win_build" "$win64_build"
windows64_built=$last_stage_ok
# A DLL left from an earlier run is not this run's: only a fresh one counts.
libs=()
for lib in "$build/src/exports/libkz553odb.so" "$asan_build/src/exports/libkz553odb.so"; do
  [ ! -f "$lib" ] || libs+=("$lib")
done
[ "$windows_built" -ne 1 ] || libs+=("$win_build/src/exports/KZ553ODB.DLL")
[ "$windows64_built" -ne 1 ] || libs+=("$win64_build/src/exports/KZ553ODB.DLL")
if [ ${#libs[@]} -gt 0 ]; then
  script_stage check_exports "$root/scripts/check_exports.sh" "${libs[@]}"
else
  note FAIL "check_exports: no library was built"
fi
# The Windows tests run only from a build of this run, never from
# executables an earlier one left.
if [ "$windows_built" -eq 1 ]; then
  run_ctest windows "$win_build"
else
  note FAIL "windows: ctest did not run, the Windows build failed"
fi
# The package test of the 64-bit build needs this run's 32-bit DLL too.
if [ "$windows64_built" -eq 1 ] && [ "$windows_built" -eq 1 ]; then
  run_ctest windows64 "$win64_build"
else
  note FAIL "windows64: ctest did not run, a Windows build failed"
fi

echo
echo "==== Summary"
for line in "${summary[@]}"; do
  echo "  $line"
done
if [ "$failed_stages" -eq 0 ]; then
  echo "  All stages passed."
else
  echo "  $failed_stages stage(s) failed."
fi
echo "ctest totals of the native run:"
echo "$native_passed passed, $native_failed failed"
[ "$failed_stages" -eq 0 ]
