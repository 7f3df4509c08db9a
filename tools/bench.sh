#!/usr/bin/env bash
# Installs the package with its benchmark dependencies into .venv, optimised
# as the wheels are (install_optimised), then runs the benchmark, which
# writes bench/results.{md,json,png} and the README's benchmark section.
# Arguments go to bench/run.py (--quick for a short pass).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source tools/python_env.sh
tools/setup.sh 3.12
install_optimised .venv/bin/python build/bench-build-3.12
exec .venv/bin/python bench/run.py "$@"
