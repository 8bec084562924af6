#!/usr/bin/env bash
# deadnet.sh: a network of the test's own, in which a server's port can be
# cut as a dead network cuts it, for the dead-network tests.
#
#   deadnet.sh run [--pg] [--mariadb] [--shards N] -- COMMAND...
#        runs COMMAND in a new network namespace (unshare -n) that has only
#        its loopback interface, with a PostgreSQL and/or MariaDB server of
#        its own started inside it (pg.sh, mariadb.sh beside it, in a
#        fresh folder under /tmp) and their KZODB_PG_* / KZODB_MARIADB_*
#        settings in the environment; stops them and removes the folder
#        afterwards. Exits with COMMAND's status. With --shards N, N copies
#        of COMMAND run side by side, each with GTEST_TOTAL_SHARDS=N and its
#        GTEST_SHARD_INDEX, and the status is 0 only when every one passed.
#        Needs root.
#   deadnet.sh cut drop|reset PORT
#        from inside such a namespace: every TCP packet to or from PORT is
#        dropped without a word (drop), or answered with a reset (reset)
#   deadnet.sh mend [PORT]
#        takes the cut of PORT away again (every cut without PORT)
#
# Nothing leaves the namespace: its only interface is its own loopback,
# and the rules live in its own nftables ruleset, which goes with it. cut
# and mend refuse to run in the machine's own network namespace.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
TABLE=kzodb_deadnet # one table per port: kzodb_deadnet_PORT

# Inside a namespace of our own: not the network namespace of process 1.
own_namespace() {
  [ "$(readlink /proc/self/ns/net)" != "$(readlink /proc/1/ns/net 2>/dev/null)" ] &&
    [ "${KZODB_DEADNET_NS:-}" = "$(readlink /proc/self/ns/net)" ]
}

cut() {
  [ $# -eq 2 ] || die "usage: deadnet.sh cut drop|reset PORT"
  own_namespace || die "not inside the namespace of deadnet.sh run"
  # The resets the rule itself makes leave by the same hook, and must pass.
  local verdict pass=""
  case $1 in
    drop) verdict=drop ;;
    reset) verdict="reject with tcp reset"; pass="tcp flags & rst == rst accept" ;;
    *) die "cut drop or cut reset, not $1" ;;
  esac
  [[ $2 =~ ^[0-9]+$ ]] || die "not a port: $2"
  local table=${TABLE}_$2
  nft -f - <<EOF
table inet $table
delete table inet $table
table inet $table {
  chain out {
    type filter hook output priority 0; policy accept;
    $pass
    tcp dport $2 $verdict
    tcp sport $2 $verdict
  }
}
EOF
}

mend() {
  own_namespace || die "not inside the namespace of deadnet.sh run"
  if [ $# -eq 1 ]; then
    [[ $1 =~ ^[0-9]+$ ]] || die "not a port: $1"
    nft delete table inet "${TABLE}_$1" 2>/dev/null || true
    return 0
  fi
  local t
  for t in $(nft list tables 2>/dev/null | awk '$2 == "inet" && $3 ~ /^'"$TABLE"'_/ {print $3}'); do
    nft delete table inet "$t" 2>/dev/null || true
  done
}

# stop_folder DIR: stops the servers started in DIR and removes it.
stop_folder() {
  [ ! -d "$1/mariadb" ] || "$here/mariadb.sh" stop "$1/mariadb" || true
  [ ! -d "$1/pg" ] || "$here/pg.sh" stop "$1/pg" || true
  rm -rf "$1"
}

# sweep: the folders of earlier runs whose wrapper is gone (killed at a
# time-out, say, when its servers, which run on their own, stayed) are
# stopped and removed.
sweep() {
  local d pid
  for d in /tmp/kzodb-deadnet.*; do
    [ -f "$d/owner.pid" ] || continue
    pid=$(cat "$d/owner.pid")
    kill -0 "$pid" 2>/dev/null && continue
    stop_folder "$d"
  done
}

run() {
  local pg=0 mariadb=0 shards=0
  while [ $# -gt 0 ]; do
    case $1 in
      --pg) pg=1 ;;
      --mariadb) mariadb=1 ;;
      --shards) shift; shards=${1:-}; [[ $shards =~ ^[1-9][0-9]*$ ]] || die "--shards N" ;;
      --) shift; break ;;
      *) die "unknown option $1 (see --help)" ;;
    esac
    shift
  done
  [ $# -gt 0 ] || die "no command to run"
  [ "$(id -u)" -eq 0 ] || die "the namespace and its servers need root"
  command -v nft >/dev/null || die "nft missing (run scripts/setup.sh)"
  if [ -z "${KZODB_DEADNET_INSIDE:-}" ]; then
    KZODB_DEADNET_INSIDE=1 exec unshare -n "$0" run \
      $([ $pg -eq 1 ] && echo --pg) $([ $mariadb -eq 1 ] && echo --mariadb) \
      $([ "$shards" -gt 0 ] && echo --shards "$shards") -- "$@"
  fi
  unset KZODB_DEADNET_INSIDE
  export KZODB_DEADNET_NS
  KZODB_DEADNET_NS=$(readlink /proc/self/ns/net)
  ip link set lo up

  # The servers' settings come from here only, never from the machine's.
  unset KZODB_PG_HOST KZODB_PG_PORT KZODB_PG_USER KZODB_PG_PASSWORD KZODB_PG_DB
  unset KZODB_MARIADB_HOST KZODB_MARIADB_PORT KZODB_MARIADB_USER KZODB_MARIADB_PASSWORD \
    KZODB_MARIADB_DB
  sweep
  local dir
  dir=$(mktemp -d /tmp/kzodb-deadnet.XXXXXX)
  chmod 755 "$dir"
  echo $$ >"$dir/owner.pid"
  stop_all() {
    stop_folder "$dir"
  }
  trap stop_all EXIT
  trap 'exit 143' TERM INT HUP
  if [ $pg -eq 1 ]; then
    "$here/pg.sh" start "$dir/pg"
    eval "$("$here/pg.sh" env "$dir/pg")"
  fi
  if [ $mariadb -eq 1 ]; then
    "$here/mariadb.sh" start "$dir/mariadb"
    eval "$("$here/mariadb.sh" env "$dir/mariadb")"
  fi
  export KZODB_DEADNET_SCRIPT="$here/deadnet.sh"
  local rc=0
  if [ "$shards" -gt 0 ]; then
    local i pids=()
    for ((i = 0; i < shards; i++)); do
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" &
      pids+=($!)
    done
    for i in "${pids[@]}"; do
      wait "$i" || rc=1
    done
  else
    "$@" || rc=$?
  fi
  exit $rc
}

case ${1:-} in
  -h|--help) help; exit 0 ;;
  run) shift; run "$@" ;;
  cut) shift; cut "$@" ;;
  mend) shift; mend "$@" ;;
  *) die "usage: deadnet.sh run|cut|mend ... (see --help)" ;;
esac
