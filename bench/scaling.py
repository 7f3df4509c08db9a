"""How the cost of one fast_eval call grows with the size of its input.

Each pattern is built at 10,000 and 100,000 members and timed as one call of
fast_eval (a fresh text each time, so that the parse is included) beside
CPython's compile + eval of the same text. The goal: at 100,000 members no
slower than CPython, and the 100,000 / 10,000 ratio at most 15.

Run from the repository root with the project's environment:
    .venv/bin/python bench/scaling.py            # writes bench/scaling.md
    .venv/bin/python bench/scaling.py --quick    # 1,000 and 10,000, no file
"""

from __future__ import annotations

import argparse
import platform
import sys
import time
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path

from bron_simpleeval import fast_eval

OUT = Path(__file__).resolve().parent / "scaling.md"
COLLIDING = 2**61 - 1  # its multiples all hash to 0 in CPython's numeric hash
BIG_TEXT = "x" * (1 << 20)
WIDE = {"c": 2**100, "f": 2.0**60, "g": 2.0**100, "i": float("inf"), "n": float("nan")}
EVAL_BUILTINS = {"float": float, "len": len, "max": max, "min": min, "sum": sum}
NAN = "float('nan')"  # a new NaN object each time in CPython too, so that identity decides nothing there


def joined(items) -> str:
    return ",".join(items)


def ints(n: int) -> str:
    return joined(str(i) for i in range(n))


def reversed_ints(n: int) -> str:
    return joined(str(i) for i in reversed(range(n)))


@dataclass
class Pattern:
    name: str
    build: Callable[[int], str]
    names: Callable[[int], dict] = field(default=lambda n: {})
    # CPython's compile is quadratic on some patterns: above this size it is
    # not run.
    cpython_limit: int | None = None


PATTERNS = [
    Pattern("set of ints", lambda n: f"len({{{ints(n)}}})"),
    Pattern("set of ints, half repeated", lambda n: f"len({{{ints(n // 2)},{ints(n - n // 2)}}})"),
    Pattern("set of texts", lambda n: "len({" + joined(f"'k{i}'" for i in range(n)) + "})"),
    Pattern("set of floats", lambda n: "len({" + joined(f"{i}.5" for i in range(n)) + "})"),
    Pattern("set of tuples", lambda n: "len({" + joined(f"({i},{i}.5,'t')" for i in range(n)) + "})"),
    Pattern("set of 1, 1.0, True ...", lambda n: "len({" + joined(("1", "1.0", "True")[i % 3] for i in range(n)) + "})"),
    Pattern("dict of text keys", lambda n: "len({" + joined(f"'k{i}':{i}" for i in range(n)) + "})"),
    Pattern("dict of int keys", lambda n: "len({" + joined(f"{i}:{i}" for i in range(n)) + "})"),
    Pattern("x in {...}", lambda n: f"-1 in {{{ints(n)}}}"),
    Pattern("{...} == {...} (sets)", lambda n: f"{{{ints(n)}}} == {{{reversed_ints(n)}}}"),
    Pattern(
        "{...} == {...} (dicts)",
        lambda n: "{" + joined(f"{i}:{i}" for i in range(n)) + "} == {" + joined(f"{i}:{i}" for i in reversed(range(n))) + "}",
    ),
    Pattern(
        "set of multiples of 2**61-1",
        lambda n: "len({" + joined(str(i * COLLIDING) for i in range(n)) + "})",
        cpython_limit=10_000,
    ),
    Pattern("set of ints beyond 2**53", lambda n: "len({" + joined(str(2**60 + i) for i in range(n)) + "})"),
    Pattern("set of (2**100+k, 2.0**60)", lambda n: "len({" + joined(f"(c+{i},f)" for i in range(n)) + ",f,(f,f)})", lambda n: WIDE),
    Pattern("set of sets {2.0**60, k}", lambda n: "len({" + joined(f"{{f,{i}}}" for i in range(n)) + "})", lambda n: WIDE),
    Pattern("set of sets {inf, k}", lambda n: "len({" + joined(f"{{i,{i}}}" for i in range(n)) + "})", lambda n: WIDE),
    Pattern(
        "set of (2**100+k, 2.0**100, 2**100) and (2.0**100, 2**100, 2**100+k)",
        lambda n: "len({"
        + joined(f"(c+{i},g,c)" for i in range(n // 2))
        + ","
        + joined(f"(g,c,c+{i})" for i in range(n // 2))
        + "})",
        lambda n: WIDE,
    ),
    Pattern(
        "set of dicts {2**100+k: 2.0**60}",
        lambda n: "len({" + joined(f"{{c+{i}:f}}" for i in range(n)) + "})",
        lambda n: WIDE,
    ),
    Pattern("set of dicts {k: k}", lambda n: "len({" + joined(f"{{{i}:{i}}}" for i in range(n)) + "})"),
    Pattern("set of NaNs", lambda n: "len({" + joined([NAN] * n) + "})"),
    Pattern("set of (nan,)", lambda n: "len({" + joined([f"({NAN},)"] * n) + "})"),
    Pattern("dict of NaN keys", lambda n: "len({" + joined(f"{NAN}:{i}" for i in range(n)) + "})"),
    Pattern("set of dicts {'k': nan}", lambda n: "len({" + joined(["{'k':n}"] * n) + "})", lambda n: WIDE),
    Pattern("set of sets {nan}", lambda n: "len({" + joined(["{n}"] * n) + "})", lambda n: WIDE),
    Pattern("text search (needle n/2)", lambda n: f"'a' * {n // 2} + 'b' in s", lambda n: {"s": "a" * n}),
    Pattern("name of 1 MB mentioned n times", lambda n: "len([" + joined(["s"] * n) + "])", lambda n: {"s": BIG_TEXT}),
    Pattern("list of a 1 MB name's text, n times", lambda n: "[" + joined(["s"] * n) + "]", lambda n: {"s": BIG_TEXT}),
    Pattern("concatenation chain of 99,999 chars", lambda n: "'a' * 99999" + " + ''" * n),
    Pattern("[...] == [...]", lambda n: f"[{ints(n)}] == [{ints(n)}]"),
    Pattern("[...] < [...]", lambda n: f"[{ints(n)}] < [{ints(n)}]"),
    Pattern("max([...])", lambda n: f"max([{ints(n)}])"),
    Pattern("sum([...])", lambda n: f"sum([{ints(n)}])"),
    Pattern("many names", lambda n: "+".join(f"v{i}" for i in range(n)), lambda n: {f"v{i}": i for i in range(n)}),
    Pattern("list display (parse)", lambda n: f"[{ints(n)}]"),
]


def best_of(repeats: int, call: Callable[[int], object]) -> float:
    best = float("inf")
    for attempt in range(repeats):
        start = time.perf_counter()
        call(attempt)
        best = min(best, time.perf_counter() - start)
    return best


def time_fast_eval(text: str, names: dict) -> float:
    # A different text each time (trailing spaces), so that the parse cache
    # never answers and the parse is part of the time.
    return best_of(5, lambda attempt: fast_eval(text + " " * attempt, names))


def time_cpython(text: str, names: dict) -> float | str:
    def run(attempt: int) -> object:
        code = compile(text + " " * attempt, "<bench>", "eval")
        return eval(code, {"__builtins__": EVAL_BUILTINS}, dict(names))

    try:
        return best_of(2, run)
    except (RecursionError, MemoryError, SyntaxError, TypeError) as error:
        return type(error).__name__


def measure(pattern: Pattern, sizes: tuple[int, int]) -> dict:
    row: dict = {"pattern": pattern.name}
    for n in sizes:
        text = pattern.build(n)
        names = pattern.names(n)
        row[f"ours {n}"] = time_fast_eval(text, names)
        if pattern.cpython_limit is None or n <= pattern.cpython_limit:
            row[f"cpython {n}"] = time_cpython(text, names)
        else:
            row[f"cpython {n}"] = "not run"
    return row


def seconds(value: float | str) -> str:
    if isinstance(value, str):
        return value
    if value < 0.001:
        return f"{value:.6f}"
    return f"{value:.4f}"


def table(rows: list[dict], sizes: tuple[int, int]) -> str:
    small, large = sizes
    header = (
        f"| pattern | fast_eval {small:,} (s) | CPython {small:,} (s) | fast_eval {large:,} (s) "
        f"| CPython {large:,} (s) | fast_eval {large:,}/{small:,} |"
    )
    lines = [header, "|---|---:|---:|---:|---:|---:|"]
    for row in rows:
        ratio = "-"
        if not isinstance(row[f"ours {large}"], str):
            ratio = f"{row[f'ours {large}'] / max(row[f'ours {small}'], 1e-9):.1f}"
        lines.append(
            f"| {row['pattern']} | {seconds(row[f'ours {small}'])} | {seconds(row[f'cpython {small}'])} "
            f"| {seconds(row[f'ours {large}'])} | {seconds(row[f'cpython {large}'])} | {ratio} |"
        )
    return "\n".join(lines)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="1,000 and 10,000 members; print only")
    options = parser.parse_args()
    sizes = (1_000, 10_000) if options.quick else (10_000, 100_000)
    rows = []
    for pattern in PATTERNS:
        rows.append(measure(pattern, sizes))
        print(f"{pattern.name}: done", file=sys.stderr)
    text = table(rows, sizes)
    print(text)
    if options.quick:
        return
    machine = f"{platform.machine()}, Python {platform.python_version()}"
    OUT.write_text(
        "# Scaling of one call with the size of its input\n\n"
        f"Command: `.venv/bin/python bench/scaling.py` ({machine}). Best of 5 calls of fast_eval with a fresh\n"
        "text each (parse included), best of 2 of CPython's `eval(compile(text))` of the same text.\n"
        "\"not run\": CPython's compile is quadratic there (multiples of 2**61-1 all hash to 0).\n"
        "TypeError: CPython cannot hash a set or dict member. NaNs are written float('nan'), a new\n"
        "object each in CPython, so that its identity test decides nothing.\n\n"
        + text + "\n"
    )


if __name__ == "__main__":
    main()
