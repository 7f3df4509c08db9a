#!/usr/bin/env bash
# The checks of the test suite, one mode each:
#
#   tools/check.sh test [pytest args]        the C++ tests of the libraries (ctest, build/core-tests),
#                                            then every test on CPython 3.12, 3.13, 3.14 and 3.15
#                                            against the build pip installs, set-up included
#                                            (tools/test.sh)
#   tools/check.sh assertions [pytest args]  the tests on 3.12 against a Release build with its
#                                            assert()s kept (build/assertions)
#   tools/check.sh sanitize [pytest args]    the tests against an AddressSanitizer and
#                                            UndefinedBehaviorSanitizer build, assert()s kept (build/asan)
#   tools/check.sh memcheck [CALLS]          valgrind's memcheck over a small soak (build/memcheck),
#                                            CALLS per thread (default 5000)
#   tools/check.sh clang-nesting [pytest args]  the nesting tables against the extension built by
#                                            clang, optimised and unoptimised (build/clang-release,
#                                            build/clang-debug)
#
# For assertions, sanitize and memcheck, BUILD_DIR replaces the build
# directory; for those and clang-nesting, PYTHON the interpreter (default
# .venv/bin/python, made by the set-up when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-$root/.venv/bin/python}

usage() {
    echo "usage: tools/check.sh test|assertions|sanitize|memcheck|clang-nesting [args]" >&2
    exit 2
}

# Builds the extension into $build with the given build type and CMake
# options, and stages it in $build/pkg. The C++ tests are left out: the
# test mode builds and runs them on their own.
build_extension() {
    local build_type=$1
    shift
    [ -x "$python" ] || "$root/tools/setup.sh" 3.12
    BUILD_DIR=$build BUILD_TYPE=$build_type PYTHON=$python "$root/tools/dev_build.sh" -DBSE_CORE_TESTS=OFF "$@" >/dev/null
}

# Runs the test suite on 3.12 against the package staged in $build, with
# the environment the caller puts before it. The Spark session tests
# (marker spark), some 40% of the suite's time, are left out: they reach
# the extension only through the example's per-batch function, which the
# rest of tests/test_spark.py runs here, and they run against the release
# build in the test mode. Under the sanitizers, a local Spark session whose
# JVM and Python workers inherit the preloaded runtime, over 100,000 rows a
# test, would take many minutes.
run_suite() {
    cd "$root"
    PYTHONPATH="$build/pkg" exec "$python" -m pytest -q -p no:cacheprovider -m "not spark" "$@"
}

# The libraries' own tests, built without Python's headers and with their
# assert()s kept. The steps are chained: a caller that tests the result
# turns set -e off, and a failed build must not leave ctest to run an older
# binary.
run_core_tests() {
    local build=$root/build/core-tests
    cmake -S "$root" -B "$build" -DPython_EXECUTABLE="$python" -DCMAKE_BUILD_TYPE=Release \
        -DBSE_PYTHON_MODULE=OFF -DBSE_CORE_TESTS=ON -DBSE_ASSERTIONS=ON >/dev/null &&
        cmake --build "$build" -j 2 >/dev/null &&
        ctest --test-dir "$build" --output-on-failure
}

# Every test on every supported interpreter: CPython 3.12 in .venv, 3.13
# in .venv313, then 3.14 in .venv314 and 3.15 in .venv315 inside the
# unstable root (tools/python_env.sh). Fails if any run fails.
check_test() {
    "$root/tools/setup.sh"
    cd "$root"
    local status=0 venv
    run_core_tests || status=1
    for venv in .venv .venv313; do
        run_tests_in "$venv" "$@" || status=1
    done
    source "$root/tools/python_env.sh"
    for venv in .venv314 .venv315; do
        in_unstable_root "$root" bash "$root/tools/check.sh" tests-in "$venv" "$@" || status=1
    done
    exit $status
}

# The suite in one environment of the clone, its interpreter named first.
run_tests_in() {
    local venv=$1
    shift
    cd "$root"
    printf '== %s\n' "$("$venv/bin/python" -c 'import sys; print("Python", sys.version.split()[0])')"
    "$venv/bin/python" -m pytest -q "$@"
}

# The build pip makes, like every Release build, defines NDEBUG, so the
# invariants the core asserts are checked nowhere else (CMake option
# BSE_ASSERTIONS).
check_assertions() {
    build=${BUILD_DIR:-$root/build/assertions}
    build_extension "${BUILD_TYPE:-Release}" -DBSE_ASSERTIONS=ON
    run_suite "$@"
}

# The interpreter itself is not instrumented, so the sanitizer runtime is
# preloaded; Python's own allocator is switched off so that ASan sees every
# object. Leak checking stays off: the interpreter leaves memory at exit by
# design (the leak check of the extension is the memcheck mode).
check_sanitize() {
    build=${BUILD_DIR:-$root/build/asan}
    build_extension RelWithDebInfo -DBSE_SANITIZE=ON -DBSE_ASSERTIONS=ON
    # Instrumented frames are three to five times the size of release
    # frames: the deepest nesting the parser admits needs up to 5 MiB of
    # stack under ASan (1.2 MiB in a release build), and has needed 11 MiB,
    # so the main thread and every new thread get 32 MiB; with less, the
    # stack guard refuses nesting that the tests expect to evaluate.
    ulimit -s 32768 || echo "check.sh sanitize: cannot raise the stack limit; the deepest nesting may overflow" >&2
    # The runtimes the extension was linked against, whichever compiler built it.
    local runtimes
    runtimes=$(ldd "$build"/pkg/bron_simpleeval/_bron_simpleeval*.so | awk '/lib(asan|ubsan)\.so/ {print $3}' | paste -sd:)
    LD_PRELOAD="$runtimes" \
    PYTHONMALLOC=malloc \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        run_suite "$@"
}

# A small soak run (tools/soak.py: every path of fast_eval, in two threads
# that then exit) under valgrind. Fails on any memory error, and on any
# leak whose allocation passes through the extension. The interpreter
# leaves objects behind at exit by design; those leaks are counted, not
# failed on.
check_memcheck() {
    build=${BUILD_DIR:-$root/build/memcheck}
    local calls=${1:-5000}
    build_extension RelWithDebInfo
    local log=$build/memcheck.log
    PYTHONMALLOC=malloc PYTHONPATH="$build/pkg" valgrind --tool=memcheck \
        --leak-check=full --show-leak-kinds=definite,indirect --num-callers=50 \
        --log-file="$log" "$python" "$root/tools/soak.py" --calls "$calls" --threads 2 --ignore-growth
    "$python" - "$log" "$root/src" <<'PYTHON'
import re
import sys
from pathlib import Path

log = open(sys.argv[1]).read()
# Records are separated by a line holding only the process prefix.
records = [r.strip() for r in re.split(r"^==\d+== *$", log, flags=re.M) if r.strip()]
errors = [r for r in records if re.search(r"Invalid (read|write|free)|uninitialised|Mismatched free|overlap|Syscall param", r)]
leaks = [r for r in records if "lost in loss record" in r]
# A frame of the extension names its library, its namespace or one of its source files.
sources = "|".join(re.escape(p.name) for p in Path(sys.argv[2]).rglob("*.[ch]*"))
extension_frame = re.compile(rf"_bron_simpleeval|bse::|\((?:{sources}):\d+\)")
ours = [r for r in leaks if extension_frame.search(r)]
for record in errors + ours:
    print(record, end="\n\n")
print(f"memcheck: {len(errors)} memory errors, {len(ours)} leaks through the extension, "
      f"{len(leaks) - len(ours)} leak records of the interpreter itself; log {sys.argv[1]}")
sys.exit(1 if errors or ours else 0)
PYTHON
}

# Whether the stack guard holds must not depend on how large one compiler
# makes the frames it guards: the nesting tables (tests/test_nesting.py,
# with the tables it runs in child processes on threads of several stack
# sizes) against the extension built by clang, optimised, and unoptimised,
# whose frames are several times larger (there the depths promised on small
# stacks are not, and the tables check that nothing crashes and that every
# value is right).
check_clang_nesting() {
    source "$root/tools/python_env.sh"
    ensure_clang
    local status=0
    clang_nesting Release "" "$@" || status=1
    clang_nesting Debug 1 "$@" || status=1
    exit $status
}

# One build of the clang-nesting mode, of the given type, in
# build/clang-<type>; the second argument is BSE_UNOPTIMISED_BUILD. Chained,
# as run_core_tests is.
clang_nesting() {
    local build_type=$1 unoptimised=$2
    shift 2
    build=$root/build/clang-${build_type,,}
    CC=clang CXX=clang++ build_extension "$build_type" -DCMAKE_CXX_COMPILER=clang++ &&
        imports_from_build &&
        printf '== clang, %s\n' "$build_type" &&
        (cd "$root" && BSE_UNOPTIMISED_BUILD=$unoptimised PYTHONPATH="$build/pkg" \
            "$python" -m pytest -q -p no:cacheprovider tests/test_nesting.py "$@")
}

# Whether the extension imported from $build/pkg is the one staged there,
# not one installed in the environment.
imports_from_build() {
    PYTHONPATH="$build/pkg" "$python" -c '
import sys, bron_simpleeval._bron_simpleeval as m
sys.exit(0 if m.__file__.startswith(sys.argv[1]) else "imported " + m.__file__)' "$build/pkg"
}

[ $# -gt 0 ] || usage
mode=$1
shift
case "$mode" in
    test) check_test "$@" ;;
    assertions) check_assertions "$@" ;;
    sanitize) check_sanitize "$@" ;;
    memcheck) check_memcheck "$@" ;;
    clang-nesting) check_clang_nesting "$@" ;;
    # check_test's step inside the unstable root.
    tests-in) run_tests_in "$@" ;;
    *) usage ;;
esac
