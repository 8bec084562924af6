#!/usr/bin/env bash
# fuzz_memo.sh: builds the memo placeholder fuzz target (libFuzzer, clang)
# and runs it for about a minute on a copy of its seed corpus.
#
# Usage: scripts/fuzz_memo.sh [build-folder]   (default: build-fuzz at the top)
#
# FUZZ_SECONDS overrides the 60 seconds. Prints the number of executions and
# of findings; exits non-zero when the build fails, the fuzzer stops on a
# failure, or it leaves a crash, leak, timeout or out-of-memory input.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -le 1 ] || die "usage: fuzz_memo.sh [build-folder] (see --help)"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}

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
cmake --build "$build" --target kzms_fuzz -j "$(nproc)" || die "build failed"

run=$build/fuzz-run
rm -rf "$run"
mkdir -p "$run/corpus" "$run/artifacts"
cp "$root"/src/memo/fuzz_corpus/* "$run/corpus/"

rc=0
"$build/src/memo/kzms_fuzz" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$run/artifacts/" \
    "$run/corpus" >"$run/fuzz.log" 2>&1 || rc=$?

execs=$(awk '/stat::number_of_executed_units/ { n = $2 } END { print n }' "$run/fuzz.log")
findings=$(find "$run/artifacts" -type f | wc -l)
echo "fuzz_memo: ${seconds}s, executions: ${execs:-unknown}, findings: $findings," \
     "corpus: $(find "$run/corpus" -type f | wc -l) inputs, log: $run/fuzz.log"

if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    tail -n 40 "$run/fuzz.log"
    find "$run/artifacts" -type f -print
    die "FAILED (fuzzer exit $rc)"
fi
echo "fuzz_memo: passed"
