#!/usr/bin/env bash
# test.sh: the whole test run, as CI runs it (.ci/run calls this alone).
#
# Usage: scripts/test.sh
#
# scripts/setup.sh installs what a fresh Debian 12 machine lacks; then
# each stage of the test command runs, every one even when an earlier one
# failed: native, sanitizer, memcheck, tsan, soak, fuzz, windows,
# windows64. What each stage runs, in which build folder, what its tests
# check and how its totals are counted: tests/README.md, "The test
# command". The summary names each stage's outcome; the last line gives the
# totals of the native run as "N passed, N failed", and the status is
# non-zero when any stage failed.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -eq 0 ] || die "no arguments expected (see --help)"
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"

export KZODB_REQUIRE_PG=1 KZODB_REQUIRE_MARIADB=1 KZODB_REQUIRE_GALERA=1
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

summary=()
failed_stages=0
native_totals="0 0"

# totals FILE: "PASSED FAILED" of a JUnit file or a DynamicAnalysis-Test.xml;
# nothing when the file is missing or names no test.
totals() {
  [ -n "$1" ] && [ -f "$1" ] || return 0
  awk '
    /<testcase / { n++; if ($0 ~ /status="run"/) p++ }
    /<Test Status="/ { n++; if ($0 ~ /<Test Status="passed"/) p++ }
    END { if (n > 0) print p + 0, n - p }' "$1"
}

# results NAME: the result file of the stage NAME, ctest-NAME.xml in its
# build folder (each test preset's outputJUnitFile); the first one found.
results() {
  local f
  for f in build*/"ctest-$1.xml"; do
    [ -f "$f" ] && { echo "$f"; return; }
  done
}

# stage NAME COMMAND...: runs one stage, notes its outcome.
stage() {
  local name=$1 rc=0 counts passed failed
  shift
  rm -f build*/"ctest-$name.xml"
  echo "== $name: $*"
  "$@" || rc=$?
  counts=$(totals "$(results "$name")")
  if [ -z "$counts" ]; then
    summary+=("FAIL   $name: no test results (exit $rc)")
    failed_stages=$((failed_stages + 1))
    return
  fi
  read -r passed failed <<<"$counts"
  if [ "$rc" -eq 0 ] && [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]; then
    summary+=("ok     $name: $passed passed, $failed failed")
  else
    summary+=("FAIL   $name: $passed passed, $failed failed (exit $rc)")
    failed_stages=$((failed_stages + 1))
  fi
  [ "$name" != native ] || native_totals=$counts
}

# memcheck: the short set on the native build, the fault sweeps and two
# real-stack suites under valgrind (ctest --preset memcheck-full for all of
# them); its results are ctest's DynamicAnalysis-Test.xml, copied to
# build/ctest-memcheck.xml.
memcheck() {
  local rc=0 tag
  rm -rf build/Testing
  ctest --preset memcheck --test-dir build -T memcheck || rc=$?
  tag=$(head -n 1 build/Testing/TAG 2>/dev/null) || tag=none
  cp "build/Testing/$tag/DynamicAnalysis-Test.xml" build/ctest-memcheck.xml 2>/dev/null || true
  return "$rc"
}

# The stages in order: each a workflow preset of CMakePresets.json whose
# test preset writes ctest-NAME.xml, but memcheck. windows64 comes after
# windows, whose build its package takes the 32-bit DLL from.
for name in native sanitizer memcheck tsan soak fuzz windows windows64; do
  case $name in
    memcheck) stage memcheck memcheck ;;
    *) stage "$name" cmake --workflow --preset "$name" ;;
  esac
done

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
read -r native_passed native_failed <<<"$native_totals"
echo "$native_passed passed, $native_failed failed"
[ "$failed_stages" -eq 0 ]
