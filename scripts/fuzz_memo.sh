#!/usr/bin/env bash
# fuzz_memo.sh: builds the libFuzzer targets (clang) and runs each on a
# copy of its seed corpus: the memo placeholder scanner (fuzz/memo/corpus),
# the private-profile reader and the connection string (fuzz/*_corpus).
#
# Usage: scripts/fuzz_memo.sh [build-folder]   (default: build-fuzz at the top)
#
# A bounded run of about a minute in all: 30 seconds for the memo scanner
# and 15 for each of the others; FUZZ_SECONDS gives every target that many
# seconds instead. FUZZ_RUNS=N runs each target for N executions, without
# a time limit (scripts/fuzz_long.sh). Prints each target's executions and
# findings; exits non-zero when the build fails, a fuzzer stops on a
# failure, or one leaves a crash, leak, timeout or out-of-memory input.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -le 1 ] || die "usage: fuzz_memo.sh [build-folder] (see --help)"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}

cc=clang-14
cxx=clang++-14
if ! command -v "$cxx" >/dev/null 2>&1; then
    cc=clang
    cxx=clang++
fi

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DKZODB_FUZZ=ON -DKZODB_TESTS=OFF -DKZODB_BENCHMARKS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; die "configure failed"; }
cmake --build "$build" --target kzms_fuzz profile_fuzz connstr_fuzz -j "$(nproc)" ||
    die "build failed"

# The profile target writes its file on every input: on a memory file
# system when there is one.
scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=${TMPDIR:-/tmp}

failed=0
# fuzz NAME BINARY CORPUS SECONDS
fuzz() {
    local name=$1 binary=$2 corpus=$3 seconds=${FUZZ_SECONDS:-$4}
    local run=$build/fuzz-run/$name limit rc=0
    rm -rf "$run"
    mkdir -p "$run/corpus" "$run/artifacts"
    cp "$corpus"/* "$run/corpus/"
    if [ -n "${FUZZ_RUNS:-}" ]; then
        limit=(-runs="$FUZZ_RUNS")
    else
        limit=(-max_total_time="$seconds")
    fi
    # The settings file of a connection is looked for where there is none.
    TMPDIR=$scratch KZODB_WINDIR=/nonexistent/kzodb-fuzz \
        "$binary" "${limit[@]}" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$run/artifacts/" "$run/corpus" >"$run/fuzz.log" 2>&1 || rc=$?
    local execs findings
    execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$run/fuzz.log" | tail -n 1)
    findings=$(find "$run/artifacts" -type f | wc -l)
    echo "fuzz_memo: $name: ${limit[*]}, executions: ${execs:-unknown}, findings: $findings," \
         "corpus: $(find "$run/corpus" -type f | wc -l) inputs, log: $run/fuzz.log"
    if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
        tail -n 40 "$run/fuzz.log"
        find "$run/artifacts" -type f -print
        echo "fuzz_memo: $name FAILED (fuzzer exit $rc)" >&2
        failed=1
    fi
}

fuzz memo "$build/fuzz/memo/kzms_fuzz" "$root/fuzz/memo/corpus" 30
fuzz profile "$build/fuzz/profile_fuzz" "$root/fuzz/profile_corpus" 15
fuzz connstr "$build/fuzz/connstr_fuzz" "$root/fuzz/connstr_corpus" 15

[ "$failed" -eq 0 ] || die "a fuzz target failed"
echo "fuzz_memo: passed"
