#!/usr/bin/env bash
# Runs the test suite against an AddressSanitizer and
# UndefinedBehaviorSanitizer build of the extension, its assert()s kept.
# Extra arguments go to pytest (e.g. tools/sanitize.sh tests/test_stress.py -x).
#
# The interpreter itself is not instrumented, so the sanitizer runtime is
# preloaded; Python's own allocator is switched off so that ASan sees every
# object. Leak checking stays off: the interpreter leaves memory at exit by
# design (the leak check of the extension is tools/memcheck.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/asan}
[ -x "$root/.venv/bin/python" ] || "$root/tools/setup.sh" 3.12
BUILD_DIR=$build BUILD_TYPE=RelWithDebInfo "$root/tools/dev_build.sh" -DBSE_SANITIZE=ON -DBSE_ASSERTIONS=ON >/dev/null
cd "$root"
# Instrumented frames are three to five times the size of release frames:
# the deepest nesting the parser admits needs up to 5 MiB of stack under
# ASan (1.2 MiB in a release build), and has needed 11 MiB, so the main
# thread and every new thread get 32 MiB; with less, the stack guard
# refuses nesting that the tests expect to evaluate.
ulimit -s 32768 || echo "sanitize.sh: cannot raise the stack limit; the deepest nesting may overflow" >&2
# The runtimes the extension was linked against, whichever compiler built it.
runtimes=$(ldd "$build"/pkg/bron_simpleeval/_bron_simpleeval*.so | awk '/lib(asan|ubsan)\.so/ {print $3}' | paste -sd:)
# The Spark session tests (marker spark) are left out: a local Spark session
# whose JVM and Python workers inherit the preloaded runtime, over 100,000
# rows a test, takes many minutes here, and reaches the extension only
# through the example's per-batch function, which the rest of
# tests/test_spark.py runs.
LD_PRELOAD="$runtimes" \
PYTHONMALLOC=malloc \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
PYTHONPATH="$build/pkg" \
    exec "$root/.venv/bin/python" -m pytest -q -p no:cacheprovider -m "not spark" "$@"
