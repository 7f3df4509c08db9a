#!/usr/bin/env bash
# Sets up (see setup.sh) and runs every test: the C++ tests of the libraries
# (ctest, without Python), then the suite on every supported interpreter:
# CPython 3.12 in .venv, 3.13 in .venv313, 3.14 in .venv314 and 3.15 in
# .venv315 (the last two in a Debian unstable root, tools/python_env.sh).
# Extra arguments go to pytest. Fails if any run fails. The work is
# tools/check.sh's test mode.
exec "$(dirname "$0")/check.sh" test "$@"
