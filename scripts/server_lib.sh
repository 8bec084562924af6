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
