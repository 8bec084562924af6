#!/usr/bin/env bash
# wine_realstack.sh: the real ODBC stack for KZ553ODB.DLL under Wine, on
# which tests/wine/dll_real_test runs a whole host session.
#
# Usage:
#   tests/wine/wine_realstack.sh setup DIR [32|64]
#       Checks the stack of that width (default 32: the i386 one; 64: the
#       amd64 one) and writes into DIR (made if missing) odbcinst.ini,
#       odbc.ini, the SQLite database paths and DIR/env, the VAR=value
#       settings of the test process, one a line. The ctest fixture
#       wine_realstack runs this (tests/wine/CMakeLists.txt) with the width
#       of the build.
#   tests/wine/wine_realstack.sh exec DIR COMMAND [ARGS...]
#       Runs COMMAND with the settings of DIR/env: the emulator of
#       dll_real_test, which ctest calls as `exec DIR wine test.exe`.
#   tests/wine/wine_realstack.sh client DIR sqlite|pg SQLFILE OUTFILE
#       Runs SQLFILE with the database's own client (sqlite3 on the data
#       source's file, psql as the session's role) and writes its output
#       to OUTFILE, then its exit status to OUTFILE.done. The test calls it
#       from inside Wine (a Unix program started by CreateProcess), to hold
#       what the DLL stored and read against the bytes the database holds;
#       Wine does not wait for a Unix program, so the test waits for the
#       .done file.
#   tests/wine/wine_realstack.sh [builddir]
#       Runs the real-stack test alone: ctest -R dll_real_test in the
#       Windows build (default build-win beside the sources), fixtures and
#       all.
#
# What works here (Debian 12, Wine 8.0, a 64-bit prefix running programs
# of both widths):
#  - Wine's builtin odbc32.dll is a thin forwarder: its Unix half
#    (i386-unix/odbc32.so in a 32-bit process, x86_64-unix/odbc32.so in a
#    64-bit one) dlopen()s "libodbc.so.2" by bare name, so the unixODBC of
#    the process's width (libodbc2:i386 or libodbc2) is found by that
#    width's loader through ld.so.cache; no LD_LIBRARY_PATH is needed.
#  - WINEDLLOVERRIDES=odbc32=b makes the test take that builtin module even
#    where the other tests' setting (odbc32=n) would refuse it, and even if
#    a native odbc32.dll lay in the search path.
#  - unixODBC runs on the Unix side of the process and reads ODBCSYSINI and
#    ODBCINI from the Unix environment, which Wine hands through unchanged;
#    the paths in the files are Unix paths. The driver must have the
#    process's width: one odbcinst.ini serves both, since its paths are
#    /usr/$LIB/odbc/..., which the dynamic loader expands per width
#    (lib/i386-linux-gnu, lib/x86_64-linux-gnu) when unixODBC dlopen()s
#    them.
#  - Nothing needs a display: the connection has everything it needs in
#    odbc.ini, so the Driver Manager never prompts.
#
#  - With a PostgreSQL server in KZODB_PG_* (from the environment, else
#    from KZODB_SERVERS_DIR/pg.env, the file of the test run's server
#    fixture pg), setup also declares the data source kzwinepg over the
#    PostgreSQL ANSI driver of the width (odbc-postgresql:i386,
#    odbc-postgresql) and gives the session a role of its own, kzwinepg,
#    whose password holds ";" and "{": the test role makes it (it
#    may create roles) and lets it create tables in the public schema.
#
# Environment: KZODB_WINE_SQLITE_DRIVER (default
# /usr/$LIB/odbc/libsqlite3odbc.so), KZODB_WINE_PG_DRIVER (default
# /usr/$LIB/odbc/psqlodbca.so), KZODB_WINE_LIBDIR (Wine's library folder of
# the width, default /usr/lib/i386-linux-gnu/wine or
# /usr/lib/x86_64-linux-gnu/wine),
# KZODB_PG_HOST, _PORT, _USER, _PASSWORD, _DB.
#
# Any missing piece is an error, never a reason to skip.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

root=$(cd "$(dirname "$0")/../.." && pwd)
# $LIB stays as it is in odbcinst.ini: the loader expands it.
driver=${KZODB_WINE_SQLITE_DRIVER:-'/usr/$LIB/odbc/libsqlite3odbc.so'}
pg_driver=${KZODB_WINE_PG_DRIVER:-'/usr/$LIB/odbc/psqlodbca.so'}
width=32

# set_width 32|64: the Debian architecture, loader and Wine folders of it.
set_width() {
  case $1 in
    32) width=32 arch=i386 multiarch=i386-linux-gnu elf=1 cache='libc6' winearch=i386
      pkgsuffix=:i386 ;;
    64) width=64 arch=amd64 multiarch=x86_64-linux-gnu elf=2 cache='libc6,x86-64'
      winearch=x86_64 pkgsuffix= ;;
    *) die "unknown width $1 (32 or 64)" ;;
  esac
  winelib=${KZODB_WINE_LIBDIR:-/usr/lib/$multiarch/wine}
}

# for_width PATH: PATH with $LIB as the loader of the width expands it.
for_width() {
  local path=$1
  printf '%s\n' "${path//\$LIB/lib/$multiarch}"
}
dsn=kzwine
dsn2=kzwine2
pg_dsn=kzwinepg
pg_role=kzwinepg

# elf_class FILE: 1 for a 32-bit ELF file, 2 for a 64-bit one, else empty.
elf_class() {
  local magic
  magic=$(od -An -tx1 -N5 "$1" 2>/dev/null | tr -d ' \n')
  case $magic in
    7f454c4601) echo 1 ;;
    7f454c4602) echo 2 ;;
  esac
}

# check_driver PATH PACKAGE: the driver PATH exists for the width.
check_driver() {
  local file
  file=$(for_width "$1")
  [ -f "$file" ] || die "$file not found (apt-get install $2$pkgsuffix)"
  [ "$(elf_class "$file")" = "$elf" ] ||
    die "$file is not a $width-bit library; the Wine process is $width-bit"
}

check_stack() {
  [ -f "$winelib/$winearch-windows/odbc32.dll" ] && [ -f "$winelib/$winearch-unix/odbc32.so" ] ||
    die "Wine's builtin odbc32 is not in $winelib (apt-get install wine32:i386 wine64)"
  # The loader of the width must find libodbc.so.2 by name, as odbc32.so asks.
  ldconfig -p 2>/dev/null |
    grep -E "^[[:space:]]+libodbc\.so\.2 \($cache\) =>" >/dev/null ||
    die "no $arch libodbc.so.2 in the loader cache (apt-get install libodbc2$pkgsuffix libodbcinst2$pkgsuffix)"
  check_driver "$driver" libsqliteodbc
}

have_pg() {
  [ -n "${KZODB_PG_HOST:-}" ] && [ -n "${KZODB_PG_PORT:-}" ] && [ -n "${KZODB_PG_USER:-}" ] &&
    [ -n "${KZODB_PG_PASSWORD+set}" ] && [ -n "${KZODB_PG_DB:-}" ]
}

# pg_role_setup PASSWORD: makes (or resets) the session's role.
pg_role_setup() {
  local psql=/usr/lib/postgresql/15/bin/psql quoted=${1//"'"/"''"}
  [ -x "$psql" ] || psql=psql
  PGPASSWORD=$KZODB_PG_PASSWORD "$psql" -X -q -v ON_ERROR_STOP=1 -h "$KZODB_PG_HOST" \
    -p "$KZODB_PG_PORT" -U "$KZODB_PG_USER" -d "$KZODB_PG_DB" >/dev/null <<EOF ||
DO \$\$ BEGIN
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '$pg_role') THEN
  ALTER ROLE $pg_role LOGIN PASSWORD '$quoted';
  ELSE
  CREATE ROLE $pg_role LOGIN PASSWORD '$quoted';
  END IF;
END \$\$;
GRANT CREATE, USAGE ON SCHEMA public TO $pg_role;
EOF
    die "cannot make the role $pg_role on the PostgreSQL server"
}

setup() {
  local dir=$1 settings=()
  check_stack
  # The server of the test run's fixture, when the environment names none.
  if ! have_pg && [ -n "${KZODB_SERVERS_DIR:-}" ] && [ -f "$KZODB_SERVERS_DIR/pg.env" ]; then
    . "$KZODB_SERVERS_DIR/pg.env"
  fi
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  # Each database file is made by the driver on first connection.
  rm -f "$dir/$dsn.sqlite" "$dir/$dsn2.sqlite"
  cat >"$dir/odbcinst.ini" <<EOF
[kzodb SQLite3]
Description = SQLite3 ODBC driver, of the process's width
Driver = $driver
EOF
  cat >"$dir/odbc.ini" <<EOF
[$dsn]
Driver = kzodb SQLite3
Database = $dir/$dsn.sqlite

[$dsn2]
Driver = kzodb SQLite3
Database = $dir/$dsn2.sqlite
EOF
  if have_pg; then
    check_driver "$pg_driver" odbc-postgresql
    local password
    password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n');{kz"
    pg_role_setup "$password"
    cat >>"$dir/odbcinst.ini" <<EOF

[kzodb PostgreSQL ANSI]
Description = PostgreSQL ODBC driver, ANSI, of the process's width
Driver = $pg_driver
EOF
    cat >>"$dir/odbc.ini" <<EOF

[$pg_dsn]
Driver = kzodb PostgreSQL ANSI
Servername = $KZODB_PG_HOST
Port = $KZODB_PG_PORT
Database = $KZODB_PG_DB
SSLmode = disable
EOF
    settings+=("KZODB_WINE_PG_DSN=$pg_dsn" "KZODB_WINE_PG_USER=$pg_role"
               "KZODB_WINE_PG_PASSWORD=$password" "KZODB_WINE_PG_HOST=$KZODB_PG_HOST"
               "KZODB_WINE_PG_PORT=$KZODB_PG_PORT" "KZODB_WINE_PG_DB=$KZODB_PG_DB")
  fi
  settings+=("ODBCSYSINI=$dir" "ODBCINI=$dir/odbc.ini" "WINEDLLOVERRIDES=odbc32=b"
             "KZODB_WINE_DSN=$dsn" "KZODB_WINE_DSN2=$dsn2"
             "KZODB_WINE_STACK_DIR=$dir" "KZODB_WINE_CLIENT_SCRIPT=$root/tests/wine/wine_realstack.sh")
  # The password is the session's own: the file is for this user alone.
  (umask 077 && printf '%s\n' "${settings[@]}" >"$dir/env")
  echo "the real stack is configured in $dir"
}

# run_with DIR COMMAND...: COMMAND with the settings of DIR/env.
run_with() {
  local dir=$1 line
  shift
  [ -f "$dir/env" ] || die "$dir/env not found: run wine_realstack.sh setup $dir first"
  local settings=()
  while IFS= read -r line; do
    settings+=("$line")
  done <"$dir/env"
  exec env "${settings[@]}" "$@"
}

# client DIR KIND SQLFILE OUTFILE: see the usage above.
client() {
  local dir=$1 kind=$2 sql=$3 out=$4 status=0 line
  local -A env=()
  while IFS= read -r line; do
    env[${line%%=*}]=${line#*=}
  done <"$dir/env"
  rm -f "$out.done"
  case $kind in
    sqlite) sqlite3 -batch -bail "$dir/$dsn.sqlite" <"$sql" >"$out.part" 2>&1 || status=$? ;;
    pg)
      local psql=/usr/lib/postgresql/15/bin/psql
      [ -x "$psql" ] || psql=psql
      PGPASSWORD=${env[KZODB_WINE_PG_PASSWORD]} "$psql" -X -q -A -t -v ON_ERROR_STOP=1 \
        -h "${env[KZODB_WINE_PG_HOST]}" -p "${env[KZODB_WINE_PG_PORT]}" \
        -U "${env[KZODB_WINE_PG_USER]}" -d "${env[KZODB_WINE_PG_DB]}" \
        <"$sql" >"$out.part" 2>&1 || status=$?
      ;;
    *) echo "unknown client $kind" >"$out.part"; status=2 ;;
  esac
  mv -f "$out.part" "$out"
  echo "$status" >"$out.done"
}

case ${1:-} in
  -h|--help) help; exit 0 ;;
  client)
    [ $# -eq 5 ] || die "usage: wine_realstack.sh client DIR sqlite|pg SQLFILE OUTFILE"
    client "$2" "$3" "$4" "$5"
    ;;
  setup)
    [ $# -eq 2 ] || [ $# -eq 3 ] || die "usage: wine_realstack.sh setup DIR [32|64]"
    set_width "${3:-32}"
    setup "$2"
    ;;
  exec)
    [ $# -ge 3 ] || die "usage: wine_realstack.sh exec DIR COMMAND [ARGS...]"
    shift
    run_with "$@"
    ;;
  -*) die "unknown option $1 (see --help)" ;;
  *)
    [ $# -le 1 ] || die "usage: wine_realstack.sh [builddir] (see --help)"
    builddir=${1:-$root/build-win}
    [ -f "$builddir/CTestTestfile.cmake" ] ||
      die "$builddir has no tests; build it first (cmake --workflow --preset windows or windows64)"
    # The width of the build: its host test tells.
    if [ -d "$builddir/wine-tests/dll_host64_test" ]; then set_width 64; else set_width 32; fi
    check_stack
    exec ctest --test-dir "$builddir" --output-on-failure --no-tests=error \
      -R '^dll_real_test$'
    ;;
esac
