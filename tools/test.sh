#!/usr/bin/env bash
# Sets up (see setup.sh) and runs every test on every supported interpreter:
# CPython 3.12 in .venv, then 3.13 in .venv313. Extra arguments go to
# pytest. Fails if either run fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cd "$root"
status=0
for venv in .venv .venv313; do
    printf '== %s\n' "$("$venv/bin/python" -c 'import sys; print("Python", sys.version.split()[0])')"
    "$venv/bin/python" -m pytest -q "$@" || status=1
done
exit $status
