#!/usr/bin/env bash
# wine_tests.sh: runs the cross-built unit tests (scripts/build_windows.sh)
# under Wine, in a Wine prefix made for the run in a temporary folder and
# removed afterwards, and reports the GoogleTest totals.
#
# Usage: scripts/wine_tests.sh [-R REGEX] [--keep-prefix] [--timeout S] [builddir]
#   builddir       default: build-win beside the sources
#   -R REGEX       only the ctest entries whose name matches
#   --keep-prefix  leave the prefix (and the tests' folders in it) in place
#   --timeout S    seconds allowed to each test executable (default 300)
#
# Each executable runs from a folder of its own inside the prefix
# (C:\kztests\<name>), with KZ553ODB.DLL and, for the tests that use the
# scripted Driver Manager, its odbc32.dll beside it. WINEDLLOVERRIDES
# makes Wine take odbc32.dll from there and never its own; with no
# odbc32.dll beside a test, loading it fails as on a system without one.
# A test whose ctest entry sets KZODB_WINE_REALSTACK runs on the real stack
# instead: Wine's builtin odbc32.dll, the i386 unixODBC and the SQLite3
# driver, configured by scripts/wine_realstack.sh in the test's folder.
# The Windows directory is the prefix's C:\windows (drive_c/windows).
#
# Fails when a test fails, an executable crashes or reports no totals,
# there is nothing to run, the real stack cannot be set up, a real-stack
# test skips, or (with no -R) the build has no real-stack test.
set -uo pipefail

die() { echo "wine_tests.sh: error: $*" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
regex=
keep=0
timeout_s=300
builddir=
while [ $# -gt 0 ]; do
    case $1 in
        -R) shift; regex=${1:?-R needs a pattern} ;;
        --keep-prefix) keep=1 ;;
        --timeout) shift; timeout_s=${1:?--timeout needs seconds} ;;
        -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option $1" ;;
        *) [ -z "$builddir" ] || die "more than one build folder given"; builddir=$1 ;;
    esac
    shift
done
builddir=${builddir:-$root/build-win}
[ -f "$builddir/CTestTestfile.cmake" ] ||
    die "$builddir has no tests; run scripts/build_windows.sh first"
builddir=$(cd "$builddir" && pwd)
for tool in wine wineboot wineserver ctest python3 timeout i686-w64-mingw32-objdump; do
    command -v "$tool" >/dev/null || die "$tool not found"
done
dll=$builddir/src/exports/KZ553ODB.DLL
[ -f "$dll" ] || die "$dll not found"

# name <TAB> executable <TAB> odbc32.dll or "-" <TAB> VAR=value... (one
# field each), from ctest's own description of the tests.
plan=$(ctest --test-dir "$builddir" --show-only=json-v1 ${regex:+-R "$regex"} |
    python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    env = props.get("ENVIRONMENT", [])
    dm = "-"
    rest = []
    for e in env:
        if e.startswith("KZODB_FAKEDM_DLL="):
            dm = e.split("=", 1)[1]
        elif e.startswith("KZODB_WINE_REALSTACK="):
            dm = "@real"
        elif not e.startswith("LD_LIBRARY_PATH="):
            rest.append(e)
    cmd = t.get("command") or []
    if not cmd or not cmd[0].lower().endswith(".exe"):
        print("#skip\t%s" % t["name"])
        continue
    print("\t".join([t["name"], cmd[0], dm] + rest))
') || die "could not read the test list from ctest"
[ -n "$plan" ] || die "no tests to run${regex:+ matching $regex}"
# The end-to-end session on the real stack is part of every full run.
if [ -z "$regex" ] && ! awk -F'\t' '$3 == "@real" { found = 1 } END { exit !found }' <<<"$plan"; then
    die "the build has no real-stack test (tests/wine/dll_realstack_test)"
fi

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kzodb-wine.XXXXXX") || die "mktemp failed"
export WINEPREFIX
export WINEDEBUG=-all
export DISPLAY=
export WINEARCH=win32
# Our odbc32.dll only; no Mono or Gecko installers while the prefix is made.
export WINEDLLOVERRIDES="odbc32=n;mscoree=;mshtml="

cleanup() {
    wineserver -k >/dev/null 2>&1
    if [ $keep -eq 0 ]; then
        rm -rf "$WINEPREFIX"
    else
        echo "prefix kept: $WINEPREFIX"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== Wine prefix $WINEPREFIX"
wineboot -i >"$WINEPREFIX/wineboot.log" 2>&1 ||
    { cat "$WINEPREFIX/wineboot.log" >&2; die "wineboot failed"; }
wineserver -w

total_run=0 total_pass=0 total_fail=0 total_skip=0 programs_ok=0
bad=()
skipped_entries=()
while IFS=$'\t' read -r -a row; do
    name=${row[0]}
    if [ "$name" = "#skip" ]; then
        skipped_entries+=("${row[1]}")
        continue
    fi
    exe=${row[1]} dm=${row[2]}
    envs=("${row[@]:3}")
    stage=$WINEPREFIX/drive_c/kztests/$name
    mkdir -p "$stage"
    cp "$exe" "$dll" "$stage/" || { bad+=("$name (copy failed)"); continue; }
    # A program that imports odbc32.dll itself without naming a variant
    # (the scripted Driver Manager's self-test) gets the full one. grep
    # reads all of objdump's output, so that pipefail sees no SIGPIPE.
    if [ "$dm" = "-" ] && i686-w64-mingw32-objdump -p "$exe" 2>/dev/null |
            grep -i 'DLL Name: odbc32\.dll' >/dev/null; then
        dm=$builddir/fakedm/full/odbc32.dll
    fi
    if [ "$dm" = "@real" ]; then
        if ! stack=$("$root/scripts/wine_realstack.sh" setup "$stage/odbc"); then
            echo "== $name"
            bad+=("$name (the real ODBC stack could not be set up under Wine)")
            continue
        fi
        while IFS= read -r line; do
            envs+=("$line")
        done <<<"$stack"
    elif [ "$dm" != "-" ]; then
        cp "$dm" "$stage/odbc32.dll" || { bad+=("$name (no $dm)"); continue; }
    fi
    log=$stage/output.txt
    echo "== $name"
    (cd "$stage" && env "${envs[@]}" timeout "$timeout_s" \
        wine "./$(basename "$exe")" --gtest_color=no) >"$log" 2>&1
    rc=$?
    # "[ session ]" lines are the checks of the real-stack host session.
    grep -E '^\[  (FAILED|SKIPPED) |^\[==========\] |^\[  PASSED  \] |^\[ session \] ' "$log" |
        sed 's/^/   /'
    ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -1)
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -1)
    failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p' "$log" | tail -1)
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p' "$log" | tail -1)
    if [ -z "$ran" ]; then
        # A plain program (the C host test) has no totals: its exit
        # status decides. A test program that crashed has none either.
        if [ $rc -eq 0 ] && ! grep -q '^\[==========\] Running' "$log"; then
            echo "   program without GoogleTest totals: exit status 0"
            programs_ok=$((programs_ok + 1))
            continue
        fi
        echo "   no GoogleTest totals (exit status $rc); last lines:"
        tail -15 "$log" | sed 's/^/   | /'
        bad+=("$name (crashed or did not finish, status $rc)")
        continue
    fi
    total_run=$((total_run + ran))
    total_pass=$((total_pass + ${passed:-0}))
    total_fail=$((total_fail + ${failed:-0}))
    total_skip=$((total_skip + ${skipped:-0}))
    if [ $rc -ne 0 ] || [ "${failed:-0}" -gt 0 ]; then
        bad+=("$name (${failed:-0} failed, status $rc)")
    elif [ "$dm" = "@real" ] && [ "${skipped:-0}" -gt 0 ]; then
        bad+=("$name (${skipped} skipped: the real stack must run)")
    fi
done <<<"$plan"

echo
echo "== Totals under Wine: $total_run tests ran, $total_pass passed, $total_fail failed, $total_skip skipped"
[ $programs_ok -eq 0 ] || echo "   and $programs_ok plain test program(s) exited with status 0"
for s in "${skipped_entries[@]}"; do
    echo "   not run (not a Windows executable): $s"
done
if [ ${#bad[@]} -gt 0 ]; then
    for b in "${bad[@]}"; do echo "   FAILED: $b"; done
    exit 1
fi
exit 0
