#!/usr/bin/env python3
"""Long differential run: fast_eval against Python's eval on random
expressions in the part of the language whose meaning is Python's.

    PYTHONPATH=build/dev/pkg .venv/bin/python tools/differential.py [--count N] [--seed S] [--depth D]

Prints how many expressions were compared, how many fell outside the shared
meaning, how many failed on both sides, and every mismatch; exits non-zero
when there is one. The test suite runs a short seeded version of this.
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from python_agreement import run  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=1_000_000, help="expressions to generate")
    parser.add_argument("--seed", type=int, default=20261215, help="first seed; each batch of 10000 takes the next")
    parser.add_argument("--depth", type=int, default=5, help="deepest nesting of generated expressions")
    args = parser.parse_args()

    batch = 10_000
    totals = {"generated": 0, "compared": 0, "outside": 0, "failures_agreed": 0}
    mismatches = []
    started = time.monotonic()
    for index, first in enumerate(range(0, args.count, batch)):
        size = min(batch, args.count - first)
        tally = run(args.seed + index, size, args.depth)
        totals["generated"] += size
        totals["compared"] += tally.compared
        totals["outside"] += tally.outside
        totals["failures_agreed"] += tally.failures_agreed
        mismatches += tally.mismatches
        for text, reference, ours in tally.mismatches:
            print(f"MISMATCH {text!r}\n  python: {reference}\n  fast_eval: {ours}", flush=True)
        print(f"{totals['generated']} generated, {totals['compared']} compared, "
              f"{totals['outside']} outside the shared meaning, {totals['failures_agreed']} failed on both sides, "
              f"{len(mismatches)} mismatches, {time.monotonic() - started:.0f} s", flush=True)
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
