"""Every evaluation may build at most 256 MB of texts and containers,
counted as they are built; beyond that it is refused before building."""

import pytest
import simpleeval

from conftest import raises_exactly
from bron_simpleeval import fast_eval

REFUSED = "Sorry, I will not evaluate something that takes that much memory."


def listed(term, count):
    return "[" + ", ".join([term] * count) + "]"


@pytest.mark.parametrize(
    "expr, expected",
    [
        # 2,700 texts of 100,000 bytes: 270 MB, over 256 MiB.
        (f"len({listed(repr('x' * 10) + ' * 10000', 2700)})", REFUSED),
        (f"len({listed('len(s * 1000)', 2700)})", REFUSED),
        (f"len({listed('s * 500 + s * 500', 2700)})", REFUSED),
        (f"len({listed('str(t * 1000)', 2700)})", REFUSED),
        # Texts freed at once count all the same: the budget is deterministic.
        (f"sum({listed('len(s * 1000)', 2700)})", REFUSED),
        # Just within: 2,500 texts of 100,000 bytes.
        (f"len({listed('s * 1000', 2500)})", 2500),
        (f"sum({listed('len(s * 1000)', 2500)})", 2500 * 100_000),
    ],
    ids=lambda value: value[:40] if isinstance(value, str) else str(value),
)
def test_the_memory_budget(expr, expected):
    names = {"s": "y" * 100, "t": "z" * 100}
    if expected == REFUSED:
        raises_exactly(expr, names, simpleeval.IterableTooLong, REFUSED)
    else:
        assert fast_eval(expr, names) == expected


def test_each_evaluation_starts_with_a_whole_budget():
    expr = f"len({listed('s * 1000', 2000)})"
    for _ in range(3):
        assert fast_eval(expr, {"s": "y" * 100}) == 2000


def test_containers_count_toward_the_budget():
    # Each display of 4,000 members takes 96,000 bytes of elements; 3,000 of
    # them are 288 MB.
    inner = "[" + ", ".join(["0"] * 4000) + "]"
    expr = f"len([{inner}, {inner}]) if False else 0"
    assert fast_eval(expr, {}) == 0
    many = "sum([" + ", ".join([f"len({inner})"] * 3000) + "])"
    raises_exactly(many, {}, simpleeval.IterableTooLong, REFUSED)
