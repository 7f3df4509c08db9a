"""Benchmark of fast_eval against the pure-Python simpleeval and CPython's eval.

Run from the repository root: `tools/bench.sh` (or `python bench/run.py`).
Writes bench/results.md, bench/results.json and bench/results.png, and the
benchmark section of README.md.
"""

from __future__ import annotations

import argparse
import datetime
import itertools
import json
import os
import platform
import sys
import tempfile
from importlib import metadata
from pathlib import Path

from harness import Batch, Timing, measure_interleaved
from memory import ERROR_CALLS, measure_memory
from peers import EVAL_GLOBALS, FAST_EVAL, PEERS, NeverRaised, Peer, call_once
from report import (
    ABS_BASELINE,
    check_targets,
    readme_section,
    replace_readme_section,
    results_markdown,
    targets_table,
    write_chart,
)
from workloads import SUITE, FreshTexts, Workload

from bron_simpleeval import fast_eval

BENCH_DIR = Path(__file__).resolve().parent
README = BENCH_DIR.parent / "README.md"
QUICK_OUT = Path(tempfile.gettempdir()) / "bron_simpleeval_bench"
COMMAND = "tools/bench.sh"


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="few short repeats and a short memory run: a smoke test")
    parser.add_argument("--repeats", type=int, help="batches per peer and workload (default 15, quick 3)")
    parser.add_argument("--batch-seconds", type=float, help="length of one batch (default 0.1, quick 0.02)")
    parser.add_argument("--memory-calls", type=int, help="calls of the memory run (default 1,000,000, quick 100,000)")
    parser.add_argument("--only", action="append", metavar="WORKLOAD", help="run only these workloads (no report files)")
    parser.add_argument("--no-readme", action="store_true", help="leave README.md alone")
    parser.add_argument(
        "--out",
        type=Path,
        help="directory for results.{md,json,png} (default bench/; with --quick a temporary directory, "
        "and README.md is updated only by a full run into bench/)",
    )
    return parser.parse_args()


def disagreements(workload: Workload, peers: list[Peer], fresh: FreshTexts) -> dict[str, object]:
    """Peers whose outcome on one text of the workload differs from CPython's
    (the same value of the same type, or the error the peer is expected to
    raise), each with the result or error it gave instead."""
    (text,) = fresh.take(1, workload.make_text) if workload.fresh_text_every_call else (workload.expression,)
    expected = None if workload.raises else eval(text, EVAL_GLOBALS, dict(workload.names))
    found = {}
    for peer in peers:
        outcome = call_once(peer, workload, text)
        if workload.raises:
            agrees = isinstance(outcome, peer.caught(workload))
        else:
            agrees = type(outcome) is type(expected) and outcome == expected
        if not agrees:
            found[peer.key] = outcome
    return found


def batch_for(peer: Peer, workload: Workload, fresh: FreshTexts) -> Batch:
    return Batch(
        statement=peer.statement,
        local_values=peer.local_values(workload),
        caught=peer.caught(workload),
        make_items=lambda count: peer.items(workload, count, fresh),
    )


def measure_workload(workload: Workload, repeats: int, batch_seconds: float, fresh: FreshTexts) -> dict:
    peers = [peer for peer in PEERS if peer.runs(workload)]
    problems = disagreements(workload, peers, fresh)
    # A peer that fails the workload is reported, not timed.
    batches = {
        peer.key: batch_for(peer, workload, fresh)
        for peer in peers
        if not isinstance(problems.get(peer.key), Exception)
    }
    timings = measure_interleaved(batches, repeats, batch_seconds)
    return {
        "title": workload.title,
        "expression": workload.expression,
        "names": len(workload.names),
        "cost": workload.cost.value,
        "disagreements": {key: repr(outcome) for key, outcome in problems.items()},
        "timings": {key: timing.as_json() for key, timing in timings.items()},
    }


def measure_baseline(repeats: int, batch_seconds: float) -> dict[str, Timing]:
    """abs(1) and fast_eval('1', {}) through the same loop, side by side."""
    constant = next(w for w in SUITE if w.key == "constant")
    fresh = FreshTexts()
    batches = {
        ABS_BASELINE: Batch("f(e)", {"f": abs}, NeverRaised, lambda count: itertools.repeat(1, count)),
        "fast_eval_constant": batch_for(FAST_EVAL, constant, fresh),
    }
    return measure_interleaved(batches, repeats, batch_seconds)


def describe_machine() -> dict[str, str]:
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
            cpu = next(line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return {
        "cpu": cpu,
        "cores": str(os.cpu_count()),
        "system": f"{platform.system()} {platform.release()}",
        "python": platform.python_version(),
        "simpleeval": metadata.version("simpleeval"),
    }


def error_call_mismatches() -> list[str]:
    """Error calls of the memory run that raise something other than expected."""
    found = []
    for text, names, expected in ERROR_CALLS:
        try:
            fast_eval(text, names)
            found.append(f"{text!r} returned instead of raising {expected.__name__}")
        except expected:
            pass
        except Exception as error:  # noqa: BLE001 - any other class is the finding
            found.append(f"{text!r} raised {type(error).__name__}: {error}, expected {expected.__name__}")
    return found


def write_outputs(results: dict, out: Path, update_readme: bool) -> None:
    targets = check_targets(results)
    results["targets"] = [vars(target) for target in targets]
    out.mkdir(parents=True, exist_ok=True)
    (out / "results.json").write_text(json.dumps(results, indent=1, ensure_ascii=False), encoding="utf-8")
    (out / "results.md").write_text(results_markdown(results, targets) + "\n", encoding="utf-8")
    write_chart(results, out / "results.png")
    if update_readme:
        replace_readme_section(README, readme_section(results, targets, COMMAND))
    print(targets_table(targets))
    print(f"results written to {out}" + (" and README.md" if update_readme else ""))


def main() -> None:
    arguments = parse_arguments()
    repeats = arguments.repeats or (3 if arguments.quick else 15)
    batch_seconds = arguments.batch_seconds or (0.02 if arguments.quick else 0.1)
    memory_calls = arguments.memory_calls or (100_000 if arguments.quick else 1_000_000)
    chosen = [w for w in SUITE if not arguments.only or w.key in arguments.only]
    fresh = FreshTexts()
    # Other work on the machine widens the spread; the record says how busy it was.
    load_at_start = os.getloadavg()[0]
    results: dict = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "machine": describe_machine(),
        "settings": {"repeats": repeats, "batch_seconds": batch_seconds, "quick": arguments.quick},
        "workloads": {},
    }
    for workload in chosen:
        results["workloads"][workload.key] = measure_workload(workload, repeats, batch_seconds, fresh)
        row = results["workloads"][workload.key]
        figures = ", ".join(f"{key} {timing['median'] * 1e9:.0f} ns" for key, timing in row["timings"].items())
        print(f"{workload.key}: {figures}", flush=True)
        for key, problem in row["disagreements"].items():
            print(f"  {key} gave {problem}", file=sys.stderr)
    if arguments.only:
        return
    baseline = measure_baseline(repeats, batch_seconds)
    results["baseline"] = {key: timing.as_json() for key, timing in baseline.items()}
    results["error_call_mismatches"] = error_call_mismatches()
    for problem in results["error_call_mismatches"]:
        print(f"  memory run error call: {problem}", file=sys.stderr)
    results["memory"] = measure_memory(memory_calls, warm_up_calls=memory_calls // 10, fresh=fresh).as_json()
    # A smoke run must not overwrite the figures of a full run.
    out = arguments.out or (QUICK_OUT if arguments.quick else BENCH_DIR)
    full_run_into_bench = out.resolve() == BENCH_DIR and not arguments.quick
    results["load_average"] = {"start": load_at_start, "end": os.getloadavg()[0]}
    write_outputs(results, out, update_readme=full_run_into_bench and not arguments.no_readme)


if __name__ == "__main__":
    main()
