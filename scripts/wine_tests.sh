#!/usr/bin/env bash
# wine_tests.sh: runs the Windows tests of a cross-build
# (scripts/build_windows.sh) under Wine: ctest in the build folder, which
# starts each test through Wine, the emulator of cmake/mingw-i686.cmake
# and cmake/mingw-x86_64.cmake (build-win64 for the 64-bit build).
#
# Usage: scripts/wine_tests.sh [builddir] [ctest options...]
#   builddir   default: build-win beside the sources
#   for example -R REGEX (only the tests whose name matches), -j N, or
#   -FC wine_prefix (keep the run's Wine prefix, builddir/wine-prefix)
#
# Each test runs from a folder of its own (builddir/wine-tests/NAME) with
# KZ553ODB.DLL and, for the tests of the scripted Driver Manager, its
# odbc32.dll beside it; WINEDLLOVERRIDES makes Wine take odbc32.dll from
# there and never its own, so a test without one fails to load it as on a
# system without one. The ctest fixtures make a Wine prefix for the run and
# remove it afterwards (scripts/wine_prefix.sh) and set up the real stack
# of dll_realstack_test (scripts/wine_realstack.sh). The Windows directory
# is the prefix's C:\windows (drive_c/windows).
#
# Fails when a test fails or crashes, a fixture fails, or there is nothing
# to run; scripts/test.sh runs the same ctest and counts its results.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
builddir=$root/build-win
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    builddir=$1
    shift
fi
[ -f "$builddir/CTestTestfile.cmake" ] ||
    die "$builddir has no tests; run scripts/build_windows.sh first"
exec ctest --test-dir "$builddir" --output-on-failure --no-tests=error "$@"
