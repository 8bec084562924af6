#!/usr/bin/env bash
# iodbc_run.sh: runs a test program with iODBC as the only
# Driver Manager it can load.
#
# Usage: tests/realstack/iodbc_run.sh COMMAND [ARGS...]
#
# The command runs in a private mount namespace in which unixODBC's
# libodbc.so.2 is covered by an empty file, so the driver's first choice
# fails to load and it falls back to iODBC's libiodbc.so.2. Nothing changes
# for any other process: the bind mount exists in that namespace only and
# ends with it. KZODB_EXPECT_DM=libiodbc.so.2 tells the tests which Driver
# Manager they must find mapped. Needs root, or unprivileged user
# namespaces (then the command runs as root of its own user namespace).
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -ge 1 ] || die "usage: iodbc_run.sh COMMAND [ARGS...] (see --help)"

# The file the loader finds for libodbc.so.2, symbolic links resolved.
# (The cache is read once: a reader that stops early would break the pipe.)
cache=$(ldconfig -p)
dm=$(awk '$1 == "libodbc.so.2" && /x86-64/ { print $NF }' <<<"$cache" | head -n 1)
[ -n "$dm" ] || dm=/usr/lib/x86_64-linux-gnu/libodbc.so.2
dm=$(readlink -f "$dm")
[ -f "$dm" ] || die "unixODBC's libodbc.so.2 not found"
grep -q 'libiodbc\.so\.2 ' <<<"$cache" \
  || die "iODBC (libiodbc.so.2) is not installed; run scripts/setup.sh"

if [ "$(id -u)" -eq 0 ]; then
  ns=(unshare --mount --propagation private)
else
  ns=(unshare --user --map-root-user --mount --propagation private)
fi

export KZODB_EXPECT_DM=libiodbc.so.2
unset KZODB_DRIVER_MANAGER
exec "${ns[@]}" /bin/sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' \
  iodbc_run "$dm" "$@"
