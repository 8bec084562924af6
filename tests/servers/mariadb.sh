#!/usr/bin/env bash
# mariadb.sh: a throw-away MariaDB server for the real-stack tests.
#
#   mariadb.sh start DIR   make a data folder in DIR and start the server
#   mariadb.sh env DIR     print the shell exports (KZODB_MARIADB_HOST, _PORT,
#                          _USER, _PASSWORD, _DB) of the server started in DIR
#   mariadb.sh stop DIR    stop it (nothing to do when it is not running)
#
# The server listens on 127.0.0.1 only, on a free port, with its unix socket
# inside DIR (a folder nobody but the server's owner may open). The test user
# logs in over TCP with a generated password that holds ";" and "{", the two
# characters a connection string must quote; the administrator account is
# the server owner's, authenticated by the socket. As root the server runs
# as the system user kzodbtest, as the PostgreSQL server of pg.sh does.
set -euo pipefail

RUN_USER=kzodbtest
TEST_USER=kztest
TEST_DB=kzodbtest

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -eq 2 ] || die "usage: mariadb.sh start|stop|env DIR (see --help)"
action=$1
dir=$2
. "$(dirname "$0")/server_lib.sh"

# admin SQL...: runs SQL as the administrator, through the socket.
admin() {
  as_owner mariadb --no-defaults --protocol=socket --socket="$dir/sock/mysqld.sock" \
    -u "$(owner)" -e "$1"
}

start() {
  command -v mariadbd >/dev/null 2>&1 || [ -x /usr/sbin/mariadbd ] \
    || die "no MariaDB server (run scripts/setup.sh)"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ ! -e "$dir/data" ] || die "$dir/data already exists; give a fresh folder"

  own_folder

  local sock=$dir/sock/mysqld.sock
  [ ${#sock} -lt 100 ] || die "folder path too long for a unix socket: $dir"
  as_owner mkdir -m 700 "$dir/sock"
  # Temporary tables of the server's own, apart from other servers' in /tmp.
  as_owner mkdir -m 700 "$dir/tmp"

  # The server owner's account, reachable through the socket only, is the
  # administrator; root gets no account of its own.
  as_owner mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(owner)" \
    --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
    --tmpdir="$dir/tmp" >"$dir/install.log" 2>&1 \
    || { cat "$dir/install.log" >&2; die "mariadb-install-db failed"; }

  # Hex, then the two characters a connection string must quote.
  local password
  password="$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n');{kz"

  local port started=0 mariadbd=/usr/sbin/mariadbd
  for _ in 1 2 3 4 5 6 7 8; do
    port=$(random_port)
    port_in_use "$port" && continue
    rm -f "$dir/server.log"
    as_owner "$mariadbd" --no-defaults --datadir="$dir/data" --socket="$sock" \
      --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
      --pid-file="$dir/mariadbd.pid" --log-error="$dir/server.log" --tmpdir="$dir/tmp" \
      --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --skip-log-bin \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      </dev/null >/dev/null 2>&1 &
    local i
    for i in $(seq 1 120); do
      if [ -S "$sock" ] && admin "SELECT 1" >/dev/null 2>&1; then
        started=1
        break
      fi
      kill -0 $! 2>/dev/null || break
      sleep 0.5
    done
    [ $started -ne 1 ] || break
    grep -qi "bind" "$dir/server.log" 2>/dev/null || break
  done
  if [ $started -ne 1 ]; then
    tail -n 30 "$dir/server.log" >&2 2>/dev/null || true
    die "the server did not start"
  fi

  local quoted=${password//\'/\'\'}
  admin "CREATE DATABASE $TEST_DB;
         CREATE USER '$TEST_USER'@'127.0.0.1' IDENTIFIED BY '$quoted';
         GRANT ALL ON $TEST_DB.* TO '$TEST_USER'@'127.0.0.1';" \
    || die "could not create the test user and database"

  MYSQL_PWD=$password as_owner mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$port" \
    -u "$TEST_USER" "$TEST_DB" -e "SELECT 1" >/dev/null \
    || die "the test user cannot log in over TCP"

  {
    env_line KZODB_MARIADB_HOST 127.0.0.1
    env_line KZODB_MARIADB_PORT "$port"
    env_line KZODB_MARIADB_USER "$TEST_USER"
    env_line KZODB_MARIADB_PASSWORD "$password"
    env_line KZODB_MARIADB_DB "$TEST_DB"
  } >"$dir/mariadb.env"
  chmod 600 "$dir/mariadb.env"
  echo "mariadb.sh: MariaDB listening on 127.0.0.1:$port (folder $dir)" >&2
}

stop() {
  [ -f "$dir/mariadbd.pid" ] || return 0
  local pid
  pid=$(cat "$dir/mariadbd.pid" 2>/dev/null) || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  local i
  for i in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.5
  done
  die "the server in $dir did not stop"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  env)
    [ -f "$dir/mariadb.env" ] || die "no server was started in $dir"
    cat "$dir/mariadb.env"
    ;;
  *) die "unknown action $action (start, stop or env)" ;;
esac
