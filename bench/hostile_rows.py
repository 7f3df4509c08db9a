"""Single evaluations that hostile texts make expensive: each row's time,
text size and result (or refusal), and the peak resident size of the process.

    PYTHONPATH=build/dev/pkg .venv/bin/python bench/hostile_rows.py

Run it against two builds to compare them; times are of one call each.
"""

import resource
import time

from bron_simpleeval import fast_eval


def listed(term: str, count: int) -> str:
    return "[" + ", ".join([term] * count) + "]"


class SameTextOtherKey(str):
    """A str subclass key that the dict keeps apart from the exact str."""

    def __hash__(self):
        return 12345

    def __eq__(self, other):
        return self is other


ROWS = {
    "set of 20,000 {'k': nan, 'i': i % 7} dicts": (
        "len({" + ", ".join(f"{{'k': float('nan'), 'i': {i % 7}}}" for i in range(20000)) + "})", {}),
    "set of 20,000 (nan,) tuples": ("len({" + ", ".join(["(float('nan'),)"] * 20000) + "})", {}),
    "dict of 20,000 NaN keys": ("len({" + ", ".join(f"float('nan'): {i}" for i in range(20000)) + "})", {}),
    "sum of 6,000 len('a' * 99999)": ("sum(" + listed("len('a' * 99999)", 6000) + ")", {}),
    "sum of 2,500 len('a' * 99999)": ("sum(" + listed("len('a' * 99999)", 2500) + ")", {}),
    "sum of 2,000 len(a), a of 1 MB": ("sum(" + listed("len(a)", 2000) + ")", {"a": "é" * 500_000}),
    "len of 30,000 repetitions of 100,000": ("len(" + listed("'x' * 100000", 30000) + ")", {}),
    "exact key before a subclass key": ("a", {"a": 7, SameTextOtherKey("a"): 5}),
}


def main() -> None:
    for label, (expr, names) in ROWS.items():
        started = time.perf_counter()
        try:
            result = fast_eval(expr, names)
        except Exception as error:  # a refusal is a row's answer too
            result = f"{type(error).__name__}: {error}"
        elapsed = time.perf_counter() - started
        print(f"{label}: {elapsed:.3f} s, text {len(expr) / 1000:.0f} KB -> {str(result)[:90]}")
    print(f"peak resident {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024} MB")


if __name__ == "__main__":
    main()
