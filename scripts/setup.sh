#!/usr/bin/env bash
# setup.sh: installs what building and testing the library needs on a
# Debian 12 machine: the toolchains (native, clang for libFuzzer and
# clang-format for the format check, mingw-w64 for the 32-bit and the
# 64-bit Windows DLL), GoogleTest and Google Benchmark, the ODBC stack
# (unixODBC, the SQLite3, PostgreSQL and MariaDB drivers, a PostgreSQL and
# a MariaDB server, the Galera provider and rsync for a MariaDB cluster,
# and iODBC beside unixODBC), nftables for the dead-network tests (which
# cut a server's port inside a network namespace of their own) and, for
# running the Windows builds, 64-bit Wine (which runs 32-bit programs too)
# with the ODBC libraries and drivers of both widths; as root, it also
# makes the system user the test servers run as (kzodbtest), once, before
# any runs.
#
# Usage: scripts/setup.sh
#
# Idempotent: a machine that has everything does no apt work at all. Runs as
# root (as CI does) or through sudo when that is available.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -eq 0 ] || die "no arguments expected (see --help)"

export DEBIAN_FRONTEND=noninteractive

native_packages=(
  cmake g++ make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 clang-format-14
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql sqlite3
  mariadb-server mariadb-client odbc-mariadb galera-4 rsync
  libiodbc2 iodbc
  gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686
  gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev wine64
  libcli11-dev libreadline-dev valgrind nftables iproute2
)
i386_packages=(
  wine wine32:i386 libodbc2:i386 libodbcinst2:i386 libsqliteodbc:i386
  odbc-postgresql:i386
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo --preserve-env=DEBIAN_FRONTEND)
else
  as_root=()
fi

# A package counts as present only when dpkg has it fully installed; a
# foreign-architecture name such as wine32:i386 is asked for as it stands.
is_installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) || return 1
  [[ "$status" == ii* ]]
}

# The servers of the tests run as this user when the tests run as root;
# made here, once, before ctest starts their fixtures side by side.
server_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  . "$(dirname "$0")/../tests/servers/server_lib.sh"
  ensure_run_user kzodbtest
}

missing=()
for p in "${native_packages[@]}" "${i386_packages[@]}"; do
  is_installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  server_user
  echo "setup: every package is installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ] && [ ${#as_root[@]} -eq 0 ]; then
  die "neither root nor sudo is available to install: ${missing[*]}"
fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
server_user
