#!/usr/bin/env bash
# Prepares a fresh clone for every supported interpreter: a virtual
# environment per version (.venv with python3.12, .venv313 with python3.13),
# GMP's headers, the build tools, and the package itself with its test and
# command-line dependencies (and, in .venv, the benchmark's). Safe to run
# again: it reuses what is already there and rebuilds only what changed.
#
#   tools/setup.sh [VERSION ...]    (default: 3.12 3.13)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The virtual environment of one supported version.
venv_of() {
    case "$1" in
        3.12) echo .venv ;;
        3.13) echo .venv313 ;;
        *) echo "setup: Python $1 is not supported (supported: 3.12, 3.13)" >&2; exit 1 ;;
    esac
}

source "$root/tools/python_env.sh"

set_up() {
    local version=$1 venv extras=test,cli
    venv=$(venv_of "$version")
    [ "$version" = 3.12 ] && extras=$extras,bench
    if [ ! -x "$venv/bin/python" ]; then
        "$(find_python "$version")" -m venv "$venv"
    fi
    local pip=("$venv/bin/python" -m pip install -q --disable-pip-version-check)
    "${pip[@]}" --upgrade pip
    "${pip[@]}" "scikit-build-core>=0.11" "cmake>=3.20" ninja
    "${pip[@]}" --no-build-isolation ".[$extras]"
}

ensure_gmp_headers
versions=("$@")
[ ${#versions[@]} -gt 0 ] || versions=(3.12 3.13)
for version in "${versions[@]}"; do
    set_up "$version"
done
