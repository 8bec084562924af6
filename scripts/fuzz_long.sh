#!/bin/bash
# The long fuzz runs: 10 million executions of each libFuzzer target (the
# memo placeholder scanner, the private-profile reader, the connection
# string), one after the other, each from a copy of its seed corpus.
#
#   scripts/fuzz_long.sh [build-folder]     (default: build-fuzz at the top)
#
# FUZZ_RUNS overrides the count. The profile reader is the slow one (it
# reads a file for every question): about 10,000 executions a second, so
# its run takes a quarter of an hour; the others take a few minutes.
export FUZZ_RUNS=${FUZZ_RUNS:-10000000}
exec "$(dirname "$0")/fuzz_memo.sh" "$@"
