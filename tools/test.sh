#!/usr/bin/env bash
# Sets up (see setup.sh) and runs every test. Extra arguments go to pytest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cd "$root"
exec .venv/bin/python -m pytest -q "$@"
