# server_lib.sh: what the throw-away servers' scripts share (pg.sh,
# mariadb.sh, galera.sh), sourced by each after it has set RUN_USER and
# dir. Not a command of its own.

# owner: the user the server runs as, kzodbtest as root, else the caller.
owner() {
  if [ "$(id -u)" -eq 0 ]; then echo "$RUN_USER"; else id -un; fi
}

# as_owner COMMAND...: COMMAND in the server's folder, as its owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$dir" && runuser -u "$RUN_USER" -- "$@")
  else
    (cd "$dir" && "$@")
  fi
}

# env_line NAME VALUE: one line of the env file, `export NAME='VALUE'`,
# which a shell reads back and the tests' server lookup too
# (tests/realstack/realstack.cpp).
env_line() {
  local q="'\\''"
  printf "export %s='%s'\n" "$1" "${2//\'/$q}"
}

# random_port: a port below the kernel's ephemeral range, from which
# outgoing connections take theirs, so that no client of this machine can
# hold it by the time the server binds it.
random_port() {
  local low
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null) || low=32768
  [ "$low" -gt 11000 ] 2>/dev/null || low=32768
  echo $((10000 + RANDOM % (low - 10000)))
}

# port_in_use PORT: true when something listens on 127.0.0.1:PORT.
port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# ensure_run_user NAME: makes the system user NAME unless it exists. The
# servers' fixtures start at once, so the check and the useradd run under
# one lock: two useradd at the same moment can each pick an id and leave
# a server holding a uid that no longer names anybody.
ensure_run_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  (
    flock 9
    if ! id "$1" >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir /nonexistent \
              --shell /usr/sbin/nologin "$1"
    fi
  ) 9>>/run/kzodb-useradd.lock
}

# own_folder: as root, gives $dir to the server's user (made first when
# missing) and checks that the user can write it.
own_folder() {
  [ "$(id -u)" -eq 0 ] || return 0
  ensure_run_user "$RUN_USER"
  chown "$RUN_USER" "$dir"
  runuser -u "$RUN_USER" -- test -w "$dir" \
    || die "$RUN_USER cannot write $dir (is a parent folder closed to other users?)"
}
