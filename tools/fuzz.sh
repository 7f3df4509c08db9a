#!/usr/bin/env bash
# Crash fuzzer over the core (lexer, parser, walk, operators, text forms):
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, no Python.
#
#   tools/fuzz.sh [SECONDS]      build, then fuzz for SECONDS (default 3600)
#   tools/fuzz.sh --replay       build, then run every kept finding once
#
# FUZZ_MAX_LEN (default 400) bounds the input size; a run with a few
# thousand bytes reaches the nesting limit.
#
# Needs clang with libFuzzer (Debian: apt-get install clang libclang-rt-14-dev).
# Runs on one core at the lowest priority. Work goes to build/fuzz: the
# binary, the growing corpus, the log, and crash-*/timeout-*/oom-* artifacts.
# Findings worth keeping are copied to fuzz/regressions, which the test suite
# replays through fast_eval and --replay through the core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${FUZZ_DIR:-$root/build/fuzz}
cxx=${CXX_FUZZ:-clang++}
mkdir -p "$work/corpus" "$work/artifacts"

# The fuzz target links the core's libraries, built with the fuzzer's
# instrumentation (CMake option BSE_FUZZER); no Python is involved.
cmake -S "$root" -B "$work/build" -DBSE_FUZZER=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/build" -j 2 --target fuzz_eval >/dev/null
ln -sf "$work/build/fuzz_eval" "$work/fuzz_eval"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if [[ "${1:-}" == "--replay" ]]; then
    # -runs=0: execute the given corpora once, mutate nothing.
    exec "$work/fuzz_eval" -runs=0 -rss_limit_mb=4096 -timeout=60 "$root/fuzz/regressions" "$root/fuzz/seeds"
fi

seconds=${1:-3600}
# Fork mode keeps going past timeouts, out-of-memory cases and crashes,
# each kept as an artifact; one job, so one core. Run from the work
# directory, where libFuzzer leaves its own files.
cd "$work"
nice -n 19 "$work/fuzz_eval" \
    -fork=1 -ignore_timeouts=1 -ignore_ooms=1 -ignore_crashes=1 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len="${FUZZ_MAX_LEN:-400}" \
    -dict="$root/fuzz/expr.dict" -artifact_prefix="$work/artifacts/" \
    -print_final_stats=1 \
    "$work/corpus" "$root/fuzz/seeds" "$root/fuzz/regressions" 2>&1 | tee -a "$work/fuzz.log"
