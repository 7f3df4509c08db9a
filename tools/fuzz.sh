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

build() {
    "$cxx" -std=gnu++20 -O1 -g -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -ffp-contract=off \
        "$root"/fuzz/fuzz_eval.cpp "$root"/src/syntax/*.cpp "$root"/src/eval/*.cpp \
        -lgmp -o "$work/fuzz_eval.new"
    mv "$work/fuzz_eval.new" "$work/fuzz_eval"
}

if [[ ! -x "$work/fuzz_eval" || -n "$(find "$root/src" "$root/fuzz" -newer "$work/fuzz_eval" -name '*.[ch]*' -print -quit)" ]]; then
    echo "building $work/fuzz_eval"
    build
fi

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
