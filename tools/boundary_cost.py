"""Cost of the Python boundary per call: instructions under callgrind, and
the wall-time ratio fast_eval / eval of a precompiled code object.

    python tools/boundary_cost.py ratios           # wall-time ratios
    python tools/boundary_cost.py run WORKLOAD N [peer]   # N calls (for callgrind)
    python tools/boundary_cost.py callgrind        # instructions per call, and the peer's

The package imported is the one on sys.path (set PYTHONPATH to a dev build).
"""

from __future__ import annotations

import subprocess
import sys
import timeit

from bron_simpleeval import fast_eval


def _record() -> dict:
    record: dict = {}
    for index in range(10):
        record[f"count_{index}"] = index * 17
        record[f"ratio_{index}"] = index / 8 + 0.5
        record[f"label_{index}"] = f"item-{index}"
    return record


WORKLOADS = {
    "list_display": ("[a, b, (a, b), {'k': a}]", {"a": 3, "b": 4}),
    "dict_display": ("{'id': a, 'name': s, 'total': a + b, 'ok': a < b}", {"a": 3, "b": 4, "s": "widget"}),
    "record_30": ("ratio_7 * count_3", _record()),
    "constant": ("1", {}),
    "name_error": ("missing + 1", {}),
}


def call_fast(expression: str, names: dict) -> None:
    try:
        fast_eval(expression, names)
    except Exception:  # the error path is one of the workloads
        pass


EVAL_GLOBALS = {"__builtins__": {"abs": abs}}
LOOP = "try:\n    {statement}\nexcept Exception:\n    pass"


def per_call(fast: tuple[str, dict], peer: tuple[str, dict]) -> tuple[float, float]:
    """The best of 15 batches of each, run in turns, so that a busy machine slows both alike."""
    timers = [timeit.Timer(LOOP.format(statement=statement), globals=scope) for statement, scope in (fast, peer)]
    best = [float("inf"), float("inf")]
    for _ in range(15):
        for index, timer in enumerate(timers):
            best[index] = min(best[index], timer.timeit(number=20000) / 20000)
    return best[0], best[1]


def ratios() -> None:
    """As the benchmark times them: the constant against `abs(1)`, the rest
    against eval of a precompiled code object with the same names."""
    for key, (expression, names) in WORKLOADS.items():
        fast_statement = ("f(e, n)", {"f": fast_eval, "e": expression, "n": names})
        if key == "constant":
            peer_statement = ("f(1)", {"f": abs})
        else:
            code = compile(expression, "<bench>", "eval")
            peer_statement = ("f(c, g, n)", {"f": eval, "c": code, "g": EVAL_GLOBALS, "n": names})
        fast, slow = per_call(fast_statement, peer_statement)
        print(f"{key:14} fast {fast * 1e9:7.0f} ns  peer {slow * 1e9:7.0f} ns  ratio {fast / slow:.2f}")


def run(key: str, calls: int, peer: bool) -> None:
    expression, names = WORKLOADS[key]
    if peer:
        if key == "constant":
            for _ in range(calls):
                abs(1)
            return
        code = compile(expression, "<bench>", "eval")
        for _ in range(calls):
            try:
                eval(code, EVAL_GLOBALS, names)
            except Exception:
                pass
        return
    call_fast(expression, names)  # parse and import once, outside the count
    if key == "name_error":
        import simpleeval  # noqa: F401  (loaded before the counted calls)
    for _ in range(calls):
        try:
            fast_eval(expression, names)
        except Exception:
            pass


def instructions(key: str, calls: int, peer: bool = False) -> int:
    command = [sys.executable, __file__, "run", key, str(calls)] + (["peer"] if peer else [])
    out = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *command],
        capture_output=True,
        text=True,
        check=True,
    ).stderr
    for line in out.splitlines():
        if "Collected" in line:
            return int(line.split()[-1])
    raise RuntimeError(out)


def callgrind() -> None:
    """Per call, with the loop around it; the peer is eval (or abs(1)) in the same loop."""
    for key in WORKLOADS:
        fast = (instructions(key, 10000) - instructions(key, 0)) / 10000
        peer = (instructions(key, 10000, True) - instructions(key, 0, True)) / 10000
        print(f"{key:14} fast_eval {fast:8.0f}  peer {peer:8.0f}  ratio {fast / peer:.2f}  (instructions per call)")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "ratios":
        ratios()
    elif command == "run":
        run(sys.argv[2], int(sys.argv[3]), sys.argv[4:] == ["peer"])
    else:
        callgrind()
