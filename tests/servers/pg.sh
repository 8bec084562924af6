#!/usr/bin/env bash
# pg.sh: a throw-away PostgreSQL 15 server for the real-stack tests.
#
#   pg.sh start DIR   make a cluster in DIR and start it
#   pg.sh env DIR     print the shell exports (KZODB_PG_HOST, _PORT, _USER,
#                     _PASSWORD, _DB) of the server started in DIR
#   pg.sh stop DIR    stop it (nothing to do when it is not running)
#
# The server listens on 127.0.0.1 only, on a free port, with its unix socket
# inside DIR. The test role logs in over TCP with a generated password
# (scram-sha-256); the administrator role is reachable only through the
# socket, which nobody but the server's owner may open. The test role may
# create roles of its own (tests that need a password of a given shape make
# one and drop it again). initdb refuses to run as root, so as root the
# cluster belongs to the system user kzodbtest.
set -euo pipefail

PGBIN=${KZODB_PGBIN:-/usr/lib/postgresql/15/bin}
RUN_USER=kzodbtest
ADMIN_ROLE=kzadmin
TEST_ROLE=kztest
TEST_DB=kzodbtest

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -eq 2 ] || die "usage: pg.sh start|stop|env DIR (see --help)"
action=$1
dir=$2
. "$(dirname "$0")/server_lib.sh"

start() {
  [ -x "$PGBIN/initdb" ] || die "no PostgreSQL 15 server programs in $PGBIN (run scripts/setup.sh)"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ ! -e "$dir/data" ] || die "$dir/data already exists; give a fresh folder"

  own_folder

  # A unix socket path is limited to about 107 bytes.
  local sock=$dir/sock
  [ ${#sock} -lt 90 ] || die "folder path too long for a unix socket: $dir"
  as_owner mkdir -m 700 "$sock"

  local password
  password=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 32)

  as_owner "$PGBIN/initdb" -D "$dir/data" -U "$ADMIN_ROLE" --auth-local=trust \
    --auth-host=scram-sha-256 --no-locale --encoding=UTF8 --no-sync >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; die "initdb failed"; }

  # Only the socket (owner-only) and TCP on the loopback address are open.
  as_owner tee "$dir/data/pg_hba.conf" >/dev/null <<EOF
local all $ADMIN_ROLE trust
host  all all 127.0.0.1/32 scram-sha-256
EOF

  # A port can be taken between the test and the start: try a few.
  local port started=0
  for _ in 1 2 3 4 5 6 7 8; do
    port=$(random_port)
    port_in_use "$port" && continue
    if as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
         -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$sock -c unix_socket_permissions=0700 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
         start >/dev/null; then
      started=1
      break
    fi
    # A failed start leaves no server behind; look at why before retrying.
    grep -q "could not bind" "$dir/server.log" 2>/dev/null || break
  done
  if [ $started -ne 1 ]; then
    tail -n 30 "$dir/server.log" >&2 2>/dev/null || true
    die "the server did not start"
  fi

  as_owner "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p "$port" -U "$ADMIN_ROLE" -d postgres \
    -c "CREATE ROLE $TEST_ROLE LOGIN CREATEROLE PASSWORD '$password'" \
    -c "CREATE DATABASE $TEST_DB OWNER $TEST_ROLE" >/dev/null \
    || die "could not create the test role and database"

  # The way the tests come in: TCP with the password.
  PGPASSWORD=$password as_owner "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" \
    -U "$TEST_ROLE" -d "$TEST_DB" -c "SELECT 1" >/dev/null \
    || die "the test role cannot log in over TCP"

  {
    env_line KZODB_PG_HOST 127.0.0.1
    env_line KZODB_PG_PORT "$port"
    env_line KZODB_PG_USER "$TEST_ROLE"
    env_line KZODB_PG_PASSWORD "$password"
    env_line KZODB_PG_DB "$TEST_DB"
  } >"$dir/pg.env"
  chmod 600 "$dir/pg.env"
  echo "pg.sh: PostgreSQL listening on 127.0.0.1:$port (folder $dir)" >&2
}

stop() {
  [ -d "$dir/data" ] || return 0
  if as_owner "$PGBIN/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
    as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null \
      || die "the server in $dir did not stop"
  fi
}

case "$action" in
  start) start ;;
  stop) stop ;;
  env)
    [ -f "$dir/pg.env" ] || die "no server was started in $dir"
    cat "$dir/pg.env"
    ;;
  *) die "unknown action $action (start, stop or env)" ;;
esac
