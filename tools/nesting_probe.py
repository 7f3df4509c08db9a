"""Measures how deeply each nesting construct evaluates on threads of given
stack sizes, and the native stack one level of it takes.

Each try runs in its own child process, so that a stack overflow shows as a
crash instead of ending the measurement. For every construct and stack, the
deepest depth that evaluates is found by bisection; the bytes per level come
from the two smallest thread stacks: (big - small) / (depth at big - depth
at small). The constructs are those of the nesting tests.

    PYTHONPATH=build/dev/pkg .venv/bin/python tools/nesting_probe.py
    .venv/bin/python tools/nesting_probe.py --only list,neg --stacks 256K,1M
"""

import argparse
import pathlib
import sys

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests"
sys.path.insert(0, str(TESTS))

from deep_nesting import CONSTRUCTS, run_child  # noqa: E402

STACKS = {"128K": 128 << 10, "256K": 256 << 10, "512K": 512 << 10, "1M": 1 << 20, "8M": 8 << 20, "main512K": 0}


def evaluates(name, depth, stack):
    return run_child(stack, [(name, depth)], TESTS).get((name, depth)) == "evaluates"


def deepest(name, stack):
    """The deepest depth up to the construct's own that evaluates, by bisection."""
    low, high = 0, CONSTRUCTS[name].deepest + 1
    while high - low > 1:
        middle = (low + high) // 2
        if evaluates(name, middle, stack):
            low = middle
        else:
            high = middle
    return low


def per_level(name, depths):
    """Bytes per level from the two smallest thread stacks that did not reach the construct's deepest."""
    sized = sorted((STACKS[s], d) for s, d in depths.items() if STACKS[s] and 0 < d < CONSTRUCTS[name].deepest)
    if len(sized) < 2 or sized[1][1] == sized[0][1]:
        return "-"
    (small, d_small), (big, d_big) = sized[0], sized[1]
    return str(round((big - small) / (d_big - d_small)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default=",".join(CONSTRUCTS))
    parser.add_argument("--stacks", default=",".join(STACKS))
    options = parser.parse_args()
    stacks = options.stacks.split(",")
    print(f"{'construct':22}" + "".join(f"{s:>10}" for s in stacks) + f"{'B/level':>10}")
    for name in options.only.split(","):
        depths = {s: deepest(name, STACKS[s]) for s in stacks}
        print(f"{name:22}" + "".join(f"{depths[s]:>10}" for s in stacks) + f"{per_level(name, depths):>10}", flush=True)


if __name__ == "__main__":
    main()
