"""Measures how deeply each nesting construct evaluates on threads of given
stack sizes, and the native stack one level of it takes.

Each try runs in its own child process, so that a stack overflow shows as a
crash instead of ending the measurement. For every construct and stack, the
deepest depth that evaluates is found by bisection; the bytes per level come
from the difference of two stacks: (big - small) / (depth at big - depth at
small).

    PYTHONPATH=build/dev/pkg .venv/bin/python tools/nesting_probe.py
    .venv/bin/python tools/nesting_probe.py --only list,neg --stacks 256K,1M
"""

import argparse
import itertools
import os
import resource
import subprocess
import sys

CHILD = r"""
import sys, threading
from bron_simpleeval import fast_eval
text = sys.stdin.read()
size = int(sys.argv[1])
def run():
    try:
        fast_eval(text, {})
        print("evaluates")
    except Exception as error:
        print("refused" if "too deeply nested" in str(error) else "failed " + type(error).__name__ + " " + str(error)[:60])
if size == 0:
    run()
else:
    threading.stack_size(size)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
"""


def nest(opening, middle, closing):
    return lambda n: opening * n + middle + closing * n


def wrap(before, inner, after):
    return lambda n: before + inner(n) + after


def cycle(pairs, middle):
    """Nests the pairs (opening, closing) in turn, outermost first."""

    def text(n):
        chosen = list(itertools.islice(itertools.cycle(pairs), n))
        return "".join(o for o, _ in chosen) + middle + "".join(c for _, c in reversed(chosen))

    return text


def deep_list(n):
    return "[" * n + "1" + "]" * n


def deep_tuple(n, leaf="1"):
    return "(" * n + leaf + ",)" * n


CONTAINER_MIX = [("[", "]"), ("(", ",)"), ("{1: ", "}"), ("(1 and ", ")"), ("(0 if 0 else ", ")"), ("(", ")"), ("(0 or ", ")")]
NUMBER_MIX = [("-", ""), ("abs(", ")"), ("not ", ""), ("(1 and ", ")"), ("min(", ")"), ("(1 if ", " else 0)"), ("1 ** (", ")"), ("(", " == 1)")]

# name -> depth -> text; each evaluates at any depth the stack allows.
CONSTRUCTS = {
    "parentheses": nest("(", "1", ")"),
    "list": nest("[", "1", "]"),
    "tuple": nest("(", "1", ",)"),
    "set": wrap("len(", nest("{", "1", "}"), ")"),
    "dict_key": wrap("len(", nest("{", "1", ": 1}"), ")"),
    "dict_value": nest("{1: ", "1", "}"),
    "neg": nest("-", "1", ""),
    "not": nest("not ", "1", ""),
    "invert": nest("~", "1", ""),
    "power": nest("", "1", " ** 1"),
    "abs": nest("abs(", "1", ")"),
    "min": nest("min(", "1", ")"),
    "if_test": nest("(1 if ", "1", " else 0)"),
    "if_body": nest("(", "1", " if 1 else 0)"),
    "if_else": nest("0 if 0 else ", "1", ""),
    "and": nest("(1 and ", "1", ")"),
    "or": nest("(0 or ", "1", ")"),
    "compare_left": nest("(", "1", " < 2)"),
    "compare_right": nest("(1 == ", "1", ")"),
    "binary_right": nest("(1 - ", "1", ")"),
    "container_mix": cycle(CONTAINER_MIX, "1"),
    "number_mix": cycle(NUMBER_MIX, "1"),
    # operations on deep values
    "eq": lambda n: deep_list(n) + " == " + deep_list(n),
    "lt": lambda n: deep_list(n) + " < " + deep_list(n),
    "in": lambda n: deep_list(n) + " in [" + deep_list(n) + "]",
    "str": lambda n: "len(str(" + deep_list(n) + "))",
    "max": lambda n: "max(" + deep_list(n) + ", " + deep_list(n) + ")",
    "set_of_tuple": lambda n: "{" + deep_tuple(n) + "}",
    "colliding_keys": lambda n: "{" + deep_tuple(n, "-1") + ": 1, " + deep_tuple(n, "-2") + ": 2}",
}

STACKS = {"64K": 64 << 10, "128K": 128 << 10, "256K": 256 << 10, "512K": 512 << 10, "1M": 1 << 20, "8M": 8 << 20, "main512K": 0}


def try_depth(python, make, depth, stack):
    """'evaluates', 'refused', 'crash' or 'failed ...' for one text."""
    limit = (512 << 10) if stack == 0 else None

    def lower_stack():
        if limit:
            resource.setrlimit(resource.RLIMIT_STACK, (limit, limit))

    done = subprocess.run(
        [python, "-c", CHILD, str(stack)], input=make(depth), capture_output=True, text=True, preexec_fn=lower_stack
    )
    if done.returncode != 0:
        return "crash"
    return done.stdout.strip()


def deepest(python, make, stack, top):
    """The deepest depth in 1..top that evaluates, by bisection (0 if none)."""
    low, high = 0, top + 1
    while high - low > 1:
        middle = (low + high) // 2
        if try_depth(python, make, middle, stack) == "evaluates":
            low = middle
        else:
            high = middle
    return low


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default=",".join(CONSTRUCTS))
    parser.add_argument("--stacks", default=",".join(STACKS))
    parser.add_argument("--top", type=int, default=2000)
    parser.add_argument("--python", default=sys.executable)
    options = parser.parse_args()
    stacks = options.stacks.split(",")
    print(f"{'construct':15}" + "".join(f"{s:>10}" for s in stacks) + f"{'B/level':>10}")
    for name in options.only.split(","):
        make = CONSTRUCTS[name]
        depths = {s: deepest(options.python, make, STACKS[s], options.top) for s in stacks}
        print(f"{name:15}" + "".join(f"{depths[s]:>10}" for s in stacks) + f"{per_level(depths):>10}", flush=True)


def per_level(depths):
    """Bytes per level from the two smallest thread stacks that did not reach the limit."""
    sized = sorted((STACKS[s], d) for s, d in depths.items() if STACKS[s] and 0 < d < 1999)
    if len(sized) < 2 or sized[1][1] == sized[0][1]:
        return "-"
    (small, d_small), (big, d_big) = sized[0], sized[1]
    return str(round((big - small) / (d_big - d_small)))


if __name__ == "__main__":
    os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
    main()
