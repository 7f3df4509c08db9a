#!/usr/bin/env bash
# Sets up (see setup.sh) and evaluates one example through the command line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
exec "$root/.venv/bin/python" -m bron_simpleeval 'x * 2 + len(s)' x=3 s=abc
