#!/usr/bin/env bash
# plant.sh: proves that a house check fails on the fault it is there for.
# It copies what the check reads into a scratch folder, runs the check on
# the copy (which must pass), plants one fault and runs it again (which
# must fail, naming the planted file).
#
# Usage: tests/house/plant.sh floors|format ROOT SCRATCH
#   floors   plants an include of exports/ in src/util/strutil.h
#   format   plants a misformatted line in src/util/strutil.cpp
#   ROOT     the tree; SCRATCH is emptied and made afresh
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -eq 3 ] || die "three arguments expected (see --help)"
kind=$1 root=$2 scratch=$3
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch"
case $kind in
  floors)
    cp -R "$root/src" "$scratch/src"
    check=("$here/check_floors.sh" "$scratch/src")
    planted=src/util/strutil.h
    plant() { printf '#include "exports/trace.h"\n' >>"$scratch/$planted"; }
    ;;
  format)
    cp "$root/.clang-format" "$scratch/"
    mkdir -p "$scratch/src/util"
    cp "$root/src/util/strutil.cpp" "$scratch/src/util/"
    check=("$here/check_format.sh" "$scratch")
    planted=src/util/strutil.cpp
    plant() { printf 'int  OD_Planted( void ){ return 0; }\n' >>"$scratch/$planted"; }
    ;;
  *) die "unknown kind $kind" ;;
esac

echo "== the copy as it is"
"${check[@]}" || die "the check fails on the copy before anything is planted"
plant
echo "== with the fault planted in $planted"
set +e
out=$("${check[@]}" 2>&1)
status=$?
set -e
printf '%s\n' "$out"
[ $status -eq 1 ] || die "the check gave status $status on the planted fault, not 1"
grep -q "$planted" <<<"$out" || die "the check's answer does not name $planted"
echo "planted fault found"
