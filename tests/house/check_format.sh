#!/usr/bin/env bash
# check_format.sh: checks that the tree's C and C++ sources are laid out as
# its .clang-format says, with clang-format in dry-run mode.
#
# Usage: tests/house/check_format.sh [--clang-format PROGRAM] [ROOT]
#   ROOT   the tree (default: the one this script is in); its sources are
#          the *.c, *.cpp and *.h files under src/, include/, tools/,
#          tests/, bench/ and fuzz/
#   --clang-format PROGRAM   the formatter (default clang-format-14, else
#          clang-format)
#
# Fails (status 1) on any line the formatter would change, naming the file
# and line, and whenever it cannot check (no formatter, no .clang-format,
# no sources).
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

root=$(cd "$(dirname "$0")/../.." && pwd)
program=
while [ $# -gt 0 ]; do
  case $1 in
    --clang-format) shift; program=${1:?--clang-format needs a program} ;;
    -h|--help) help; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) root=$1 ;;
  esac
  shift
done
if [ -z "$program" ]; then
  program=$(command -v clang-format-14 || command -v clang-format) ||
    die "no clang-format (scripts/setup.sh installs clang-format-14)"
fi
[ -r "$root/.clang-format" ] || die "no .clang-format in $root"

mapfile -t files < <(cd "$root" && for d in src include tools tests bench fuzz; do
    [ -d "$d" ] && find "$d" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \)
  done | sort)
[ ${#files[@]} -gt 0 ] || die "no sources under $root"

echo "  $("$program" --version)"
if (cd "$root" && "$program" --dry-run -Werror --style=file "${files[@]}"); then
  echo "  ${#files[@]} files formatted"
else
  echo "  FAIL: not formatted (fix with: clang-format -i FILE)"
  exit 1
fi
