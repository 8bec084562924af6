#!/usr/bin/env bash
# check_exports.sh: checks the export table of the native library and/or
# KZ553ODB.DLL against src/exports/kz553odb.def, and the DLL's import
# table against the system DLLs it may use.
#
# Usage: src/exports/check_exports.sh [--allow-missing] [--def FILE] LIBRARY...
#   LIBRARY          libkz553odb.so (ELF) or KZ553ODB.DLL (PE), told apart
#                    by their contents
#   --allow-missing  report names of the .def that are not exported, but do
#                    not fail on them (while subsystems are still missing)
#   --def FILE       the list of names (default src/exports/kz553odb.def)
#
# Fails (status 1) on: an exported name outside the list; a missing one
# (unless --allow-missing); a decorated DLL export (_name, name@N,
# _name@N); a DLL whose export directory is not named KZ553ODB.DLL, or that
# is neither an i386 nor an x86-64 image; any import of odbc32.dll, or a
# native library that needs libodbc; a DLL import from anything but
# KERNEL32, USER32 and the C runtime (msvcrt.dll, or the api-ms-win-crt-*
# set of the universal runtime); and whenever it cannot check (a usage
# error, a missing tool).
#
# Environment: OBJDUMP_PE, the objdump that reads a DLL (default: the
# mingw-w64 one of the DLL's width, i686-w64-mingw32-objdump or
# x86_64-w64-mingw32-objdump).
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
def=$here/kz553odb.def
allow_missing=0
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --allow-missing) allow_missing=1 ;;
    --def) shift; def=${1:?--def needs a file} ;;
    -h|--help) help; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) files+=("$1") ;;
  esac
  shift
done
[ ${#files[@]} -gt 0 ] || die "no library given (see --help)"
[ -r "$def" ] || die "cannot read $def"

# OBJDUMP_PE, when set, reads every DLL (the Windows build's test gives its
# toolchain's); otherwise the mingw-w64 objdump of the DLL's own width does.
objdump_pe=${OBJDUMP_PE:-}

# pe_machine FILE: the COFF machine of a PE image, as 4 hex digits.
pe_machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '
}

# The names the .def promises: lines of the EXPORTS section that are a
# bare identifier.
mapfile -t expected < <(awk '
  /^[ \t]*EXPORTS[ \t]*$/ { on = 1; next }
  on && $1 ~ /^[A-Za-z_][A-Za-z0-9_]*$/ && NF == 1 { print $1 }' "$def" | sort -u)
[ ${#expected[@]} -gt 0 ] || die "no names in $def"

status=0
fail() { echo "  FAIL: $*"; status=1; }

# Compares the exported names (stdin, one a line) with the expected ones.
compare_names() {
  local label=$1 exported
  exported=$(sort -u)
  local extra missing
  extra=$(comm -23 <(printf '%s\n' "$exported" | sed '/^$/d') <(printf '%s\n' "${expected[@]}"))
  missing=$(comm -13 <(printf '%s\n' "$exported" | sed '/^$/d') <(printf '%s\n' "${expected[@]}"))
  local n_exp n_have
  n_exp=${#expected[@]}
  n_have=$(printf '%s\n' "$exported" | sed '/^$/d' | wc -l)
  echo "  $label: $n_have exported, $n_exp expected"
  if [ -n "$extra" ]; then
    while read -r name; do fail "exported but not in $(basename "$def"): $name"; done <<<"$extra"
  fi
  if [ -n "$missing" ]; then
    local n_missing
    n_missing=$(printf '%s\n' "$missing" | wc -l)
    if [ $allow_missing -eq 1 ]; then
      echo "  missing (allowed): $n_missing: $(echo $missing)"
    else
      while read -r name; do fail "in $(basename "$def") but not exported: $name"; done <<<"$missing"
    fi
  fi
}

check_elf() {
  local lib=$1 dynsyms
  command -v nm >/dev/null || die "nm not found"
  echo "== $lib (ELF)"
  if ! dynsyms=$(nm -D --defined-only "$lib"); then
    fail "nm -D could not read $lib"; return
  fi
  echo "  dynamic symbol table (nm -D --defined-only):"
  printf '%s\n' "$dynsyms" | sed 's/^/    /'
  # Field 3 is the name; a version suffix (name@@VER) is not part of it.
  # (compare_names runs in this shell, not in a pipeline's subshell, so that
  # its failures reach the status.)
  compare_names "dynamic symbols" < <(printf '%s\n' "$dynsyms" |
    awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }')
  local needed
  needed=$(readelf -d "$lib" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  echo "  needed libraries: $(echo $needed)"
  if grep -qi '^libodbc' <<<"$needed"; then
    fail "links the Driver Manager ($(grep -i '^libodbc' <<<"$needed" | tr '\n' ' '))"
  fi
}

check_pe() {
  local dll=$1 dump machine objdump=$objdump_pe
  machine=$(pe_machine "$dll")
  case $machine in
    014c) echo "== $dll (PE, i386, 32-bit)"; objdump=${objdump:-i686-w64-mingw32-objdump} ;;
    8664) echo "== $dll (PE, x86-64, 64-bit)"; objdump=${objdump:-x86_64-w64-mingw32-objdump} ;;
    *) echo "== $dll (PE)"; fail "machine $machine is neither i386 nor x86-64"; return ;;
  esac
  command -v "$objdump" >/dev/null || die "$objdump not found"
  if ! dump=$("$objdump" -p "$dll"); then
    fail "$objdump -p could not read $dll"; return
  fi

  # Export directory: its name, then the [Ordinal/Name Pointer] table.
  local dllname exports
  dllname=$(printf '%s\n' "$dump" |
    awk '/^The Export Tables/ { on = 1 } on && !found && /^Name[ \t]/ { print $NF; found = 1 }')
  exports=$(printf '%s\n' "$dump" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && /^[ \t]*\[ *[0-9]+\]/ { sub(/^[ \t]*\[ *[0-9]+\][ \t]*/, ""); print; next }
    on { on = 0 }')
  echo "  export table ($dllname):"
  printf '%s\n' "$exports" | sed '/^$/d; s/^/    /'
  [ "$dllname" = KZ553ODB.DLL ] || fail "export directory names '$dllname', not KZ553ODB.DLL"
  local name
  while read -r name; do
    [ -n "$name" ] || continue
    if [[ $name =~ @[0-9]+$ || $name =~ ^_ ]]; then
      fail "decorated export: $name"
    fi
  done <<<"$exports"
  compare_names "exports" <<<"$exports"

  # Import table: "DLL Name:" lines, each followed by its functions.
  local imports
  imports=$(printf '%s\n' "$dump" | awk '
    /^[ \t]*DLL Name:/ { dll = $3; print "DLL " dll; next }
    dll != "" && /^[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+[^ \t]+$/ { print "FN " dll " " $3; next }
    /^[ \t]*$/ { next }
    /^[^ \t]/ { dll = "" }')
  echo "  import table:"
  printf '%s\n' "$imports" | awk '$1 == "DLL" { print "    " $2 } $1 == "FN" { print "      " $3 }'
  local dlls lower
  dlls=$(printf '%s\n' "$imports" | awk '$1 == "DLL" { print $2 }')
  [ -n "$dlls" ] || fail "no import table found"
  while read -r name; do
    [ -n "$name" ] || continue
    lower=${name,,}
    case $lower in
      odbc32.dll) fail "imports the Driver Manager: $name" ;;
      kernel32.dll|user32.dll|msvcrt.dll|api-ms-win-crt-*.dll) ;;
      *) fail "import outside kernel32, user32 and the C runtime: $name" ;;
    esac
  done <<<"$dlls"
}

for f in "${files[@]}"; do
  if [ ! -r "$f" ]; then
    echo "== $f"; fail "cannot read $f"; continue
  fi
  magic=$(head -c 4 "$f" | od -An -c | tr -d ' ')
  case $magic in
    177ELF) check_elf "$f" ;;
    MZ*) check_pe "$f" ;;
    *) echo "== $f"; fail "neither an ELF nor a PE file" ;;
  esac
done

if [ $status -eq 0 ]; then
  echo "check_exports.sh: OK"
else
  echo "check_exports.sh: FAILED"
fi
exit $status
