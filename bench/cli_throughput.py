"""Lines per second of the command line over a JSON Lines file, beside Python
loops that do the same work (read a line, evaluate, write the result as JSON).

Run from the repository root: `.venv/bin/python bench/cli_throughput.py`
(`--lines N`, `--repeats N`). Writes the file to a temporary directory and
prints a Markdown table; every run is a fresh process, start-up included,
writing to /dev/null, and the best of the repeats is shown (other work on
the machine only ever slows a run down), with the processor time it took,
worker processes included.
"""

from __future__ import annotations

import argparse
import os
import platform
import random
import resource
import subprocess
import sys
import sysconfig
import tempfile
import time
from importlib import metadata
from pathlib import Path

EXPR = "price * quantity * (1 - discount) if country == 'NL' and quantity > 2 else price * quantity"
COUNTRIES = ("NL", "DE", "FR", "BE")

# The loops, each run by a fresh interpreter with EXPR and the file's path as arguments.
LOOP = """
import json, os, sys
{imports}
expr = sys.argv[1]
with open(sys.argv[2], "rb") as lines, open(os.devnull, "w") as out:
    for line in lines:
        out.write(json.dumps({call}) + "\\n")
"""
SIMPLEEVAL_LOOP = LOOP.format(imports="import simpleeval", call="simpleeval.simple_eval(expr, names=json.loads(line))")
FAST_EVAL_LOOP = LOOP.format(imports="from bron_simpleeval import fast_eval", call="fast_eval(expr, json.loads(line))")


def write_records(path: Path, count: int) -> None:
    draw = random.Random(2026)
    with path.open("w") as out:
        for number in range(count):
            price = round(draw.uniform(1, 500), 2)
            quantity = draw.randint(1, 9)
            discount = round(draw.uniform(0, 0.3), 2)
            country = draw.choice(COUNTRIES)
            out.write(
                f'{{"id": {number}, "price": {price}, "quantity": {quantity}, '
                f'"discount": {discount}, "country": "{country}"}}\n'
            )


def best_seconds(command: list[str], repeats: int) -> tuple[float, float]:
    """The shortest elapsed time of the runs, and the processor time (user and
    system, worker processes included) of that run."""
    # Standard output buffered, as a user's shell runs the command (a
    # PYTHONUNBUFFERED left in the environment would cost a write per line).
    environment = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}
    best = (float("inf"), float("inf"))
    for _ in range(repeats):
        before = processor_seconds_of_children()
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, env=environment, check=True)
        elapsed = time.perf_counter() - start
        best = min(best, (elapsed, processor_seconds_of_children() - before))
    return best


def processor_seconds_of_children() -> float:
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def runs(path: Path) -> list[tuple[str, list[str]]]:
    command = str(Path(sysconfig.get_path("scripts")) / "bron-simpleeval")
    return [
        ("`bron-simpleeval EXPR --jsonl FILE`", [command, EXPR, "--jsonl", str(path)]),
        ("`bron-simpleeval EXPR --jsonl FILE --jobs 2`", [command, EXPR, "--jsonl", str(path), "--jobs", "2"]),
        ("Python loop over `fast_eval`", [sys.executable, "-c", FAST_EVAL_LOOP, EXPR, str(path)]),
        ("Python loop over `simpleeval.simple_eval`", [sys.executable, "-c", SIMPLEEVAL_LOOP, EXPR, str(path)]),
    ]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=200_000)
    parser.add_argument("--repeats", type=int, default=3)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        path = Path(directory) / "records.jsonl"
        write_records(path, options.lines)
        size = path.stat().st_size
        first_line = path.read_text().partition("\n")[0]
        load_before = os.getloadavg()[0]
        timings = [(name, best_seconds(command, options.repeats)) for name, command in runs(path)]
        load_after = os.getloadavg()[0]
    print(f"{options.lines:,} lines ({size / 1e6:.1f} MB) of records like")
    print(f"`{first_line}`,")
    print(f"EXPR `{EXPR}`;")
    print(
        f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores, Python {platform.python_version()},"
        f" simpleeval {metadata.version('simpleeval')}; best of {options.repeats} runs, start-up included;"
        f" one-minute load average {load_before:.1f} before, {load_after:.1f} after."
    )
    print()
    print("| run | seconds | lines per second | processor seconds |")
    print("|---|--:|--:|--:|")
    for name, (seconds, processor_seconds) in timings:
        print(f"| {name} | {seconds:.2f} | {options.lines / seconds:,.0f} | {processor_seconds:.2f} |")


if __name__ == "__main__":
    main()
