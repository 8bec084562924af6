#!/usr/bin/env bash
# galera.sh: a throw-away MariaDB Galera cluster of three nodes for the
# cluster tests.
#
#   galera.sh start DIR          make three data folders in DIR and start the
#                                cluster: node 1 founds it, nodes 2 and 3 join
#                                by rsync state transfer
#   galera.sh env DIR            print the shell exports (KZODB_GALERA_HOST,
#                                _PORT1, _PORT2, _PORT3, _USER, _PASSWORD, _DB,
#                                _DIR) of the cluster started in DIR
#   galera.sh stop DIR           stop every node (nothing to do for a node
#                                that is not running)
#   galera.sh kill-node DIR N    end node N at once (SIGKILL), as a crash would
#   galera.sh start-node DIR N   start node N again; it rejoins the cluster
#                                and returns once it is synced
#
# Every port is on 127.0.0.1 and free when chosen: per node the client port,
# the group communication port, the incremental and the full state transfer
# ports. Each node's unix socket lies inside DIR. The test user logs in over
# TCP with a generated password; the administrator account is the server
# owner's, authenticated by the socket. As root the nodes run as the system
# user kzodbtest, as the servers of mariadb.sh and pg.sh do.
set -euo pipefail

RUN_USER=kzodbtest
TEST_USER=kztest
TEST_DB=kzodbtest
PROVIDER=/usr/lib/galera/libgalera_smm.so
NODES=3

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -ge 2 ] || die "usage: galera.sh start|stop|env DIR, kill-node|start-node DIR N (see --help)"
action=$1
dir=$2
. "$(dirname "$0")/server_lib.sh"
node_arg=${3:-}

# A port nobody listens on and that this run has not handed out yet.
taken=" "
free_port() {
  local p
  while :; do
    p=$(random_port)
    case "$taken" in *" $p "*) continue ;; esac
    port_in_use "$p" && continue
    taken="$taken$p "
    echo "$p"
    return
  done
}

sock_of() { echo "$dir/n$1/sock/mysqld.sock"; }

# admin N SQL: runs SQL as the administrator on node N, through its socket.
admin() {
  as_owner mariadb --no-defaults --protocol=socket --socket="$(sock_of "$1")" \
    -u "$(owner)" --batch --skip-column-names -e "$2"
}

status_of() {
  admin "$1" "SHOW STATUS LIKE '$2'" 2>/dev/null | cut -f2
}

# The ports of the cluster, written by start into DIR/ports.
load_ports() {
  [ -f "$dir/ports" ] || die "no cluster was started in $dir"
  # shellcheck disable=SC1091
  . "$dir/ports"
}

port_var() { eval "echo \${$1$2}"; }

# launch N: starts the server of node N in the background; node 1 founds a
# new cluster when FOUND=1, every other start joins the nodes listed.
launch() {
  local n=$1 found=${2:-0}
  local gport ist sst port peers="" i
  port=$(port_var PORT "$n")
  gport=$(port_var GCOMM "$n")
  ist=$(port_var IST "$n")
  sst=$(port_var SST "$n")
  for i in $(seq 1 $NODES); do
    [ "$i" -eq "$n" ] && continue
    peers="$peers${peers:+,}127.0.0.1:$(port_var GCOMM "$i")"
  done
  local address="gcomm://$peers" extra=()
  if [ "$found" -eq 1 ]; then
    address="gcomm://"
    extra=(--wsrep-new-cluster)
  fi
  rm -f "$dir/n$n/server.log"
  # PATH: the state transfer runs wsrep_sst_rsync and rsync by name.
  as_owner env PATH=/usr/sbin:/usr/bin:/sbin:/bin /usr/sbin/mariadbd --no-defaults \
    --datadir="$dir/n$n/data" --socket="$(sock_of "$n")" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
    --pid-file="$dir/n$n/mariadbd.pid" --log-error="$dir/n$n/server.log" --tmpdir="$dir/n$n/tmp" \
    --innodb-buffer-pool-size=32M --innodb-log-file-size=16M \
    --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$PROVIDER" --wsrep-cluster-name=kzodb \
    --wsrep-cluster-address="$address" --wsrep-node-name="node$n" \
    --wsrep-node-address="127.0.0.1:$gport" --wsrep-node-incoming-address="127.0.0.1:$port" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$sst" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$gport;ist.recv_addr=127.0.0.1:$ist;gcache.size=32M;evs.inactive_timeout=PT6S;evs.suspect_timeout=PT3S" \
    "${extra[@]}" </dev/null >/dev/null 2>&1 &
}

# wait_synced N: until node N is synced with the cluster (at most 120 s).
wait_synced() {
  local n=$1 i
  for i in $(seq 1 240); do
    if [ -S "$(sock_of "$n")" ] && [ "$(status_of "$n" wsrep_local_state_comment)" = Synced ] \
       && [ "$(status_of "$n" wsrep_ready)" = ON ]; then
      return 0
    fi
    if [ -f "$dir/n$n/mariadbd.pid" ] && ! kill -0 "$(cat "$dir/n$n/mariadbd.pid")" 2>/dev/null; then
      break
    fi
    sleep 0.5
  done
  tail -n 40 "$dir/n$n/server.log" >&2 2>/dev/null || true
  die "node $n did not join the cluster"
}

start() {
  [ -x /usr/sbin/mariadbd ] || die "no MariaDB server (run scripts/setup.sh)"
  [ -f "$PROVIDER" ] || die "no Galera provider $PROVIDER (run scripts/setup.sh)"
  command -v rsync >/dev/null 2>&1 || die "no rsync (run scripts/setup.sh)"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ ! -e "$dir/n1" ] || die "$dir/n1 already exists; give a fresh folder"
  [ ${#dir} -lt 80 ] || die "folder path too long for a unix socket: $dir"

  own_folder

  local n t0=$SECONDS
  {
    for n in $(seq 1 $NODES); do
      echo "PORT$n=$(free_port)"
      echo "GCOMM$n=$(free_port)"
      echo "IST$n=$(free_port)"
      echo "SST$n=$(free_port)"
    done
  } >"$dir/ports.new"
  mv "$dir/ports.new" "$dir/ports"
  load_ports

  for n in $(seq 1 $NODES); do
    as_owner mkdir -p "$dir/n$n/data"
    as_owner mkdir -m 700 "$dir/n$n/sock"
    # Temporary tables of the node's own, apart from other servers' in /tmp.
    as_owner mkdir -m 700 "$dir/n$n/tmp"
  done
  # Node 1 gets the system tables; the others receive everything by state
  # transfer.
  as_owner mariadb-install-db --no-defaults --datadir="$dir/n1/data" --user="$(owner)" \
    --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
    --tmpdir="$dir/n1/tmp" >"$dir/install.log" 2>&1 \
    || { cat "$dir/install.log" >&2; die "mariadb-install-db failed"; }

  launch 1 1
  wait_synced 1
  local password
  password=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  admin 1 "CREATE DATABASE $TEST_DB;
           CREATE USER '$TEST_USER'@'127.0.0.1' IDENTIFIED BY '$password';
           GRANT ALL ON $TEST_DB.* TO '$TEST_USER'@'127.0.0.1';
           GRANT PROCESS, CONNECTION ADMIN ON *.* TO '$TEST_USER'@'127.0.0.1';" \
    || die "could not create the test user and database"

  for n in $(seq 2 $NODES); do
    launch "$n"
    wait_synced "$n"
  done
  [ "$(status_of 1 wsrep_cluster_size)" = "$NODES" ] || die "the cluster has not $NODES nodes"

  for n in $(seq 1 $NODES); do
    MYSQL_PWD=$password as_owner mariadb --no-defaults --protocol=tcp -h 127.0.0.1 \
      -P "$(port_var PORT "$n")" -u "$TEST_USER" "$TEST_DB" -e "SELECT 1" >/dev/null \
      || die "the test user cannot log in on node $n"
  done

  {
    env_line KZODB_GALERA_HOST 127.0.0.1
    for n in $(seq 1 $NODES); do
      env_line "KZODB_GALERA_PORT$n" "$(port_var PORT "$n")"
    done
    env_line KZODB_GALERA_USER "$TEST_USER"
    env_line KZODB_GALERA_PASSWORD "$password"
    env_line KZODB_GALERA_DB "$TEST_DB"
    env_line KZODB_GALERA_DIR "$dir"
  } >"$dir/galera.env"
  chmod 600 "$dir/galera.env"
  echo "galera.sh: $NODES nodes on 127.0.0.1 ports $PORT1 $PORT2 $PORT3," \
       "started in $((SECONDS - t0)) s (folder $dir)" >&2
}

# stop_node N SIGNAL: ends node N and waits until it is gone.
stop_node() {
  local n=$1 sig=$2 pid i
  [ -f "$dir/n$n/mariadbd.pid" ] || return 0
  pid=$(cat "$dir/n$n/mariadbd.pid" 2>/dev/null) || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill "-$sig" "$pid" 2>/dev/null || true
  for i in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$dir/n$n/mariadbd.pid"; return 0; }
    sleep 0.5
  done
  die "node $n in $dir did not stop"
}

stop() {
  [ -d "$dir" ] || return 0
  local n
  for n in $(seq $NODES -1 1); do
    stop_node "$n" TERM
  done
}

node_number() {
  case "$node_arg" in
    [1-9]) [ "$node_arg" -le $NODES ] || die "no node $node_arg" ;;
    *) die "give the node number (1 to $NODES)" ;;
  esac
}

case "$action" in
  start) start ;;
  stop) stop ;;
  env)
    [ -f "$dir/galera.env" ] || die "no cluster was started in $dir"
    cat "$dir/galera.env"
    ;;
  kill-node)
    node_number
    stop_node "$node_arg" KILL
    ;;
  start-node)
    node_number
    dir=$(cd "$dir" && pwd)
    load_ports
    t0=$SECONDS
    launch "$node_arg"
    wait_synced "$node_arg"
    echo "galera.sh: node $node_arg synced again in $((SECONDS - t0)) s" >&2
    ;;
  *) die "unknown action $action (start, stop, env, kill-node or start-node)" ;;
esac
