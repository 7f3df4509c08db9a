#!/usr/bin/env bash
# Developer build without pip: compiles the extension with CMake into
# BUILD_DIR (default build/dev) and stages an importable package in
# BUILD_DIR/pkg. Then: PYTHONPATH=BUILD_DIR/pkg .venv/bin/python -m pytest
# Extra arguments go to CMake's configure step (e.g. -DBSE_SANITIZE=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/dev}
python=${PYTHON:-$root/.venv/bin/python}
cmake -S "$root" -B "$build" -DPython_EXECUTABLE="$python" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} "$@" >/dev/null
cmake --build "$build" -j 2
mkdir -p "$build/pkg/bron_simpleeval"
cp "$root"/python/bron_simpleeval/*.py "$build/pkg/bron_simpleeval/"
cp "$build"/_bron_simpleeval*.so "$build"/_bron_evaluator*.so "$build/pkg/bron_simpleeval/"
echo "staged: $build/pkg"
