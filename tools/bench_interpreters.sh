#!/usr/bin/env bash
# The benchmark on the production builds of CPython that users run: Debian's
# 3.13 (stable suite) and 3.14 and 3.15 (unstable suite), each in its Debian
# root, the project built there by that system's compiler; beside them this
# machine's own 3.12 (pyenv's build, without profile-guided optimisation:
# its `eval` is slower). Writes bench/interpreters/LABEL.json, then
# bench/interpreters.md and the README's table of them. Arguments go to
# bench/run.py (e.g. --quick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source tools/python_env.sh
ensure_stable_root
ensure_unstable_root

# bench_in ROOT VERSION: installs the package, optimised as the wheels are,
# into a fresh virtual environment inside ROOT and runs the benchmark there.
bench_in() {
    local system_root=$1 version=$2 venv=build/bench-venv-$2 out=build/bench-$2
    shift 2
    rm -rf "$venv"
    in_root "$system_root" "$root" sh -ec "
        cd '$root'
        python$version -m venv '$venv'
        pip='$venv/bin/python -m pip install -q --disable-pip-version-check'
        \$pip 'scikit-build-core>=0.11' 'cmake>=3.20' ninja simpleeval
        \$pip --no-build-isolation -C cmake.define.BSE_PGO=ON -C build-dir='build/bench-build-$version' '.[bench]'
        cd bench && '../$venv/bin/python' run.py --no-readme --out '../$out' $*
    "
    cp "$out/results.json" "bench/interpreters/$version.json"
}

mkdir -p bench/interpreters
tools/setup.sh 3.12
install_optimised .venv/bin/python build/bench-build-3.12
.venv/bin/python bench/run.py --no-readme --out build/bench-3.12 "$@"
cp build/bench-3.12/results.json bench/interpreters/3.12-pyenv.json
bench_in "$STABLE_ROOT" 3.13 "$@"
bench_in "$UNSTABLE_ROOT" 3.14 "$@"
bench_in "$UNSTABLE_ROOT" 3.15 "$@"
cd bench
../.venv/bin/python interpreters.py "Debian 3.13=interpreters/3.13.json" "Debian 3.14=interpreters/3.14.json" \
    "Debian 3.15=interpreters/3.15.json" "pyenv 3.12, no PGO=interpreters/3.12-pyenv.json"
