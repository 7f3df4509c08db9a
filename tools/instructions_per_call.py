"""Instructions per fast_eval call for each cached workload of the benchmark,
counted by callgrind: a run of CALLS calls less a run of the same loop
without them, divided by CALLS. Counts do not depend on the machine's load,
so they compare builds where wall times are noisy. With --peer, the same for
CPython's eval of the workload compiled once, as the benchmark calls it, and
the ratio of the two. With --expression, the calls counted are the
Evaluator's: Expression.evaluate of the text compiled once.

A workload of new texts (new_short_text, new_text) is counted only when
named: each call then takes a text of its own, made before the loop in both
runs, and its peer compiles each text before evaluating it.

    .venv/bin/python tools/instructions_per_call.py [WORKLOAD ...] [--calls N] [--peer] [--expression]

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
from peers import EVAL_GLOBALS
from bron_simpleeval import Evaluator, fast_eval
workload = next(w for w in SUITE if w.key == {key!r})
expr, names = workload.expression, dict(workload.names)
code = compile(expr, "<bench>", "eval")
rule = Evaluator().compile(expr)
for warm_up in (lambda: fast_eval(expr, names), lambda: eval(code, EVAL_GLOBALS, names), lambda: rule.evaluate(names)):
    try:
        warm_up()  # parsed and cached, errors' modules imported, in every run
    except Exception:
        pass
if workload.fresh_text_every_call:
    texts = [workload.make_text(serial) for serial in range(1, {calls} + 1)]
else:
    texts = [expr] * {calls}
for expr in texts:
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


FAST_EVAL_CALL = "fast_eval(expr, names)"
EXPRESSION_CALL = "rule.evaluate(names)"
PEER_CALL = "eval(code, EVAL_GLOBALS, names)"
NEW_TEXT_PEER_CALL = 'eval(compile(expr, "<bench>", "eval"), EVAL_GLOBALS, names)'


def per_call(key: str, calls: int, call: str = FAST_EVAL_CALL) -> int:
    def loop(statement: str) -> str:
        return LOOP.format(bench=str(ROOT / "bench"), key=key, calls=calls, call=statement)

    measured = collected_instructions(loop(call))
    baseline = collected_instructions(loop("pass"))
    return round((measured - baseline) / calls)


def main() -> None:
    sys.path.insert(0, str(ROOT / "bench"))
    from workloads import SUITE

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("workloads", nargs="*", help="keys of bench/workloads.py (default: every cached one)")
    parser.add_argument("--calls", type=int, default=10_000)
    parser.add_argument("--peer", action="store_true", help="also count eval of the code compiled once")
    parser.add_argument(
        "--expression", action="store_true", help="count Expression.evaluate of the text compiled once, not fast_eval"
    )
    arguments = parser.parse_args()
    keys = arguments.workloads or [w.key for w in SUITE if not w.fresh_text_every_call]
    measured_call = EXPRESSION_CALL if arguments.expression else FAST_EVAL_CALL
    for key in keys:
        fast = per_call(key, arguments.calls, measured_call)
        if not arguments.peer:
            print(f"{key:20s} {fast:8d}", flush=True)
            continue
        new_texts = next(w for w in SUITE if w.key == key).fresh_text_every_call
        peer = per_call(key, arguments.calls, NEW_TEXT_PEER_CALL if new_texts else PEER_CALL)
        print(f"{key:20s} {fast:8d}   eval {peer:8d}   ratio {fast / peer:.2f}", flush=True)


if __name__ == "__main__":
    main()
