#!/usr/bin/env python3
"""Many calls through every path of fast_eval (tests/call_mix.py), watching
resident memory: it must stay flat once the first rounds have filled the
caches and the allocator's pools.

    PYTHONPATH=build/dev/pkg .venv/bin/python tools/soak.py [--calls N] [--threads T]

Prints the resident size as it goes; exits non-zero when a result is wrong
or the resident size grew by more than 1 MiB after the warm-up. Also the
workload of tools/check.sh memcheck.
"""

import argparse
import resource
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from call_mix import CALLS, run_mix  # noqa: E402

ALLOWED_GROWTH = 1 << 20


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


def soak(calls, report):
    rounds = max(1, calls // len(CALLS))
    warm_up = min(rounds, 50)
    problems = run_mix(warm_up)
    start = resident_bytes()
    step = max(1, rounds // 10)
    done = warm_up
    while done < rounds:
        batch = min(step, rounds - done)
        problems += run_mix(batch)
        done += batch
        report(done * len(CALLS), resident_bytes() - start)
    return problems, resident_bytes() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=1_000_000)
    parser.add_argument("--threads", type=int, default=1, help="threads soaking at once, each making --calls calls")
    parser.add_argument("--ignore-growth", action="store_true", help="report resident growth without failing on it (under valgrind)")
    args = parser.parse_args()

    started = time.monotonic()
    results = []

    def report(calls, growth):
        print(f"{calls} calls, resident growth {growth / 1024:.0f} KiB, {time.monotonic() - started:.0f} s", flush=True)

    def work():
        results.append(soak(args.calls, report))

    threads = [threading.Thread(target=work) for _ in range(args.threads)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    problems = [problem for found, _ in results for problem in found]
    growth = max(growth for _, growth in results)
    for problem in problems[:20]:
        print("PROBLEM", problem)
    print(f"done: {args.calls * args.threads} calls, {len(problems)} problems, largest resident growth {growth / 1024:.0f} KiB")
    return 1 if problems or (growth > ALLOWED_GROWTH and not args.ignore_growth) else 0


if __name__ == "__main__":
    sys.exit(main())
