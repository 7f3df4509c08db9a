#!/usr/bin/env bash
# The nesting tables (tests/test_nesting.py, with the tables it runs in
# child processes on threads of several stack sizes) against the extension
# built by a second compiler, clang: whether the stack guard holds must not
# depend on how large one compiler makes the frames it guards. Built twice
# (build/clang-release, build/clang-debug): optimised, and unoptimised,
# whose frames are several times larger (there the depths promised on small
# stacks are not, and the tables check that nothing crashes and every value
# is right). Extra arguments go to pytest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/python_env.sh"
ensure_gmp_headers
ensure_clang
python=${PYTHON:-$root/.venv/bin/python}
[ -x "$python" ] || "$root/tools/setup.sh" 3.12
cd "$root"
# Builds with clang in build/clang-<type>, then runs the tables against that
# build; BSE_UNOPTIMISED_BUILD is the second argument. Each step is chained:
# the caller tests the result, which turns set -e off, and a failed build
# must not leave the tables to run against an older one.
check_build() {
    local build_type=$1 unoptimised=$2
    local build=$root/build/clang-${build_type,,}
    CC=clang CXX=clang++ BUILD_DIR=$build BUILD_TYPE=$build_type PYTHON=$python \
        "$root/tools/dev_build.sh" -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
        imports_from "$build/pkg" &&
        printf '== clang, %s\n' "$build_type" &&
        BSE_UNOPTIMISED_BUILD=$unoptimised PYTHONPATH="$build/pkg" \
            "$python" -m pytest -q -p no:cacheprovider tests/test_nesting.py "${@:3}"
}

# Whether the package staged in $1 is the one imported, not one installed in
# the environment.
imports_from() {
    PYTHONPATH="$1" "$python" -c '
import sys, bron_simpleeval._bron_simpleeval as m
sys.exit(0 if m.__file__.startswith(sys.argv[1]) else "imported " + m.__file__)' "$1"
}

status=0
check_build Release "" "$@" || status=1
check_build Debug 1 "$@" || status=1
exit $status
