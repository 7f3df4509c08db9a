#!/usr/bin/env bash
# Evaluates one example through the command line, from an environment that
# holds only the package and what it needs to run (build/example-venv, made
# with python3.12 and `pip install .`: no test, benchmark or cli extras).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/python_env.sh"
ensure_gmp_headers
venv=$root/build/example-venv
if [ ! -x "$venv/bin/python" ]; then
    "$(find_python 3.12)" -m venv "$venv"
fi
"$venv/bin/python" -m pip install -q --disable-pip-version-check "$root" -C build-dir="$root/build/example"
exec "$venv/bin/python" -m bron_simpleeval 'x * 2 + len(s)' x=3 s=abc
