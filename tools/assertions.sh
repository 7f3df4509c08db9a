#!/usr/bin/env bash
# Runs the test suite on CPython 3.12 against an optimised build whose
# assert()s are kept (CMake option BSE_ASSERTIONS): the build pip makes, like
# every Release build, defines NDEBUG, so the invariants the core asserts are
# checked nowhere else outside tools/sanitize.sh. Extra arguments go to
# pytest (e.g. tools/assertions.sh tests/test_walk.py -x).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/assertions}
[ -x "$root/.venv/bin/python" ] || "$root/tools/setup.sh" 3.12
BUILD_DIR=$build "$root/tools/dev_build.sh" -DBSE_ASSERTIONS=ON >/dev/null
cd "$root"
# The Spark session tests (marker spark), some 40% of the suite's time, are
# left out: they reach the extension only through the example's per-batch
# function, which the rest of tests/test_spark.py runs here, and they run
# against the release build in tools/test.sh.
PYTHONPATH="$build/pkg" exec "$root/.venv/bin/python" -m pytest -q -p no:cacheprovider -m "not spark" "$@"
