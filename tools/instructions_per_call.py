"""Instructions per fast_eval call for each cached workload of the benchmark,
counted by callgrind: a run of CALLS calls less a run of the same loop
without them, divided by CALLS. Counts do not depend on the machine's load,
so they compare builds where wall times are noisy.

    .venv/bin/python tools/instructions_per_call.py [WORKLOAD ...] [--calls N]

Set PYTHONPATH to measure another build (e.g. build/dev/pkg of dev_build.sh).
Needs valgrind.
"""

from __future__ import annotations

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# One workload's loop; with `measured` false the loop runs without the calls.
LOOP = """
import sys
sys.path.insert(0, {bench!r})
from workloads import SUITE
from bron_simpleeval import fast_eval
workload = next(w for w in SUITE if w.key == {key!r})
expr, names = workload.expression, dict(workload.names)
try:
    fast_eval(expr, names)  # parsed and cached in both runs
except Exception:
    pass
for _ in range({calls}):
    try:
        {call}
    except Exception:
        pass
"""


def collected_instructions(script: str) -> int:
    with tempfile.TemporaryDirectory() as scratch:
        source = Path(scratch) / "loop.py"
        source.write_text(script)
        run = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={scratch}/out", sys.executable, str(source)],
            capture_output=True,
            text=True,
            env=dict(os.environ, PYTHONHASHSEED="0"),
            check=True,
        )
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def per_call(key: str, calls: int) -> int:
    def loop(call: str) -> str:
        return LOOP.format(bench=str(ROOT / "bench"), key=key, calls=calls, call=call)

    measured = collected_instructions(loop("fast_eval(expr, names)"))
    baseline = collected_instructions(loop("pass"))
    return round((measured - baseline) / calls)


def main() -> None:
    sys.path.insert(0, str(ROOT / "bench"))
    from workloads import SUITE

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("workloads", nargs="*", help="keys of bench/workloads.py (default: every cached one)")
    parser.add_argument("--calls", type=int, default=10_000)
    arguments = parser.parse_args()
    keys = arguments.workloads or [w.key for w in SUITE if not w.fresh_text_every_call]
    for key in keys:
        print(f"{key:20s} {per_call(key, arguments.calls):8d}", flush=True)


if __name__ == "__main__":
    main()
