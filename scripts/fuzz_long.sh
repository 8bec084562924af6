#!/usr/bin/env bash
# fuzz_long.sh: the long fuzz runs: 10 million executions of each libFuzzer target (the
# memo placeholder scanner, the private-profile reader, the connection
# string), one after the other, each from a copy of its seed corpus.
#
# Usage: scripts/fuzz_long.sh [build-folder]   (default: build-fuzz at the top)
#
# FUZZ_RUNS overrides the count. On one core the memo scanner runs at about
# 7,000 executions a second (some 25 minutes), the profile reader, which
# reads its file for every question, at about 12,000 (a quarter of an
# hour), the connection string at about 190,000 (under a minute).
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
export FUZZ_RUNS=${FUZZ_RUNS:-10000000}
exec "$(dirname "$0")/fuzz_memo.sh" "$@"
