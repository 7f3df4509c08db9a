#!/usr/bin/env bash
# Valgrind's memcheck over a small soak run (tools/soak.py: every path of
# fast_eval, in two threads that then exit). Fails on any memory error, and
# on any leak whose allocation passes through the extension. The interpreter
# leaves objects behind at exit by design; those leaks are counted, not
# failed on.
#
#   tools/memcheck.sh [CALLS]      (default 5000 calls per thread)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/memcheck}
calls=${1:-5000}
BUILD_DIR=$build BUILD_TYPE=RelWithDebInfo "$root/tools/dev_build.sh" >/dev/null
log=$build/memcheck.log
PYTHONMALLOC=malloc PYTHONPATH="$build/pkg" valgrind --tool=memcheck \
    --leak-check=full --show-leak-kinds=definite,indirect --num-callers=50 \
    --log-file="$log" "$root/.venv/bin/python" "$root/tools/soak.py" --calls "$calls" --threads 2 --ignore-growth
"$root/.venv/bin/python" - "$log" "$root/src" <<'PYTHON'
import re
import sys
from pathlib import Path

log = open(sys.argv[1]).read()
# Records are separated by a line holding only the process prefix.
records = [r.strip() for r in re.split(r"^==\d+== *$", log, flags=re.M) if r.strip()]
errors = [r for r in records if re.search(r"Invalid (read|write|free)|uninitialised|Mismatched free|overlap|Syscall param", r)]
leaks = [r for r in records if "lost in loss record" in r]
# A frame of the extension names its library, its namespace or one of its source files.
sources = "|".join(re.escape(p.name) for p in Path(sys.argv[2]).rglob("*.[ch]*"))
extension_frame = re.compile(rf"_bron_simpleeval|bse::|\((?:{sources}):\d+\)")
ours = [r for r in leaks if extension_frame.search(r)]
for record in errors + ours:
    print(record, end="\n\n")
print(f"memcheck: {len(errors)} memory errors, {len(ours)} leaks through the extension, "
      f"{len(leaks) - len(ours)} leak records of the interpreter itself; log {sys.argv[1]}")
sys.exit(1 if errors or ours else 0)
PYTHON
