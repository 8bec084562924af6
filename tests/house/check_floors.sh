#!/usr/bin/env bash
# check_floors.sh: checks that the library's own sources include nothing
# from a floor above their own (doc/design.md gives the floors).
#
# Usage: tests/house/check_floors.sh [--graph] [SRC]
#   SRC      the folder of the rooms (default: src/ beside this script's
#            tests/)
#   --graph  print the includes between rooms, "from -> to (files)", and
#            check nothing
#
# The floors, bottom first: util; platform; driver; connection; memo,
# statement and catalog (one floor, whose rooms may include each other);
# exports. A room's file may include its own room, any room of a floor
# below, and the public headers (include/); the unit tests (*_test.cpp)
# may include anything. Fails (status 1) on an include that names a room
# of a floor above, or a folder under SRC that is no room, and whenever it
# cannot check.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

graph=0
src=$(cd "$(dirname "$0")/../.." && pwd)/src
while [ $# -gt 0 ]; do
  case $1 in
    --graph) graph=1 ;;
    -h|--help) help; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) src=$1 ;;
  esac
  shift
done
[ -d "$src" ] || die "no folder $src"

floor_of() {
  case $1 in
    util) echo 0 ;;
    platform) echo 1 ;;
    driver) echo 2 ;;
    connection) echo 3 ;;
    memo|statement|catalog) echo 4 ;;
    exports) echo 5 ;;
    *) echo -1 ;;
  esac
}

status=0
fail() { echo "  FAIL: $*"; status=1; }

for dir in "$src"/*/; do
  room=$(basename "$dir")
  [ "$(floor_of "$room")" -ge 0 ] || fail "src/$room is no room of a floor"
done

# Every quoted include of a room's header: "file room included".
edges=$(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort |
  while read -r file; do
    case $file in *_test.cpp) continue ;; esac
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*".*/\1/p' "$file" |
      while read -r to; do echo "$file ${file%%/*} $to"; done
  done)

if [ $graph -eq 1 ]; then
  printf '%s\n' "$edges" | awk 'NF == 3 && $2 != $3 { n[$2 " -> " $3]++ }
    END { for (e in n) print e " (" n[e] ")" }' | sort
  exit 0
fi

checked=0
while read -r file from to; do
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  ff=$(floor_of "$from")
  ft=$(floor_of "$to")
  if [ "$ft" -lt 0 ]; then
    fail "src/$file includes $to/, which is no room"
  elif [ "$ft" -gt "$ff" ]; then
    fail "src/$file ($from, floor $ff) includes $to/ (floor $ft)"
  fi
done <<<"$edges"
[ $checked -gt 0 ] || die "no includes found under $src"
echo "  $checked includes of rooms checked"
exit $status
