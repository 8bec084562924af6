#!/bin/bash
# The long fuzz runs: 10 million executions of each libFuzzer target (the
# memo placeholder scanner, the private-profile reader, the connection
# string), one after the other, each from a copy of its seed corpus.
#
#   scripts/fuzz_long.sh [build-folder]     (default: build-fuzz at the top)
#
# FUZZ_RUNS overrides the count. On one core the memo scanner runs at about
# 7,000 executions a second (some 25 minutes), the profile reader, which
# reads its file for every question, at about 12,000 (a quarter of an
# hour), the connection string at about 190,000 (under a minute).
export FUZZ_RUNS=${FUZZ_RUNS:-10000000}
exec "$(dirname "$0")/fuzz_memo.sh" "$@"
