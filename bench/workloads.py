"""The fixed suite of workloads the benchmark runs against every peer."""

from __future__ import annotations

import itertools
from dataclasses import dataclass, field
from enum import Enum
from typing import Callable


class Cost(Enum):
    """What dominates a workload's time, which decides the target it is held to."""

    EVALUATION = "evaluation"  # a repeated text: the cost is evaluating it
    BIG_INTEGER = "big integer"  # the cost is integer arithmetic and conversion
    ERROR = "error path"  # raising and catching an exception
    NEW_TEXT = "new text"  # a text never seen before: the cost includes parsing


@dataclass(frozen=True)
class Workload:
    key: str
    title: str
    expression: str
    names: dict = field(default_factory=dict)
    cost: Cost = Cost.EVALUATION
    has_containers: bool = False
    raises: bool = False
    # For a new text every call: the text of each serial.
    make_text: Callable[[int], str] | None = None
    # Whether the memory run's mix of calls includes it (a 500 KB text
    # would take most of that run's time).
    in_memory_mix: bool = True

    @property
    def fresh_text_every_call(self) -> bool:
        return self.cost is Cost.NEW_TEXT


THOUSAND_DIGITS_P = int("7" * 1000)
THOUSAND_DIGITS_Q = int("31" * 500)


def _record_of_thirty() -> dict:
    """A record of 30 fields of mixed kinds; the expression reads three of them."""
    record: dict[str, int | float | str] = {}
    for index in range(10):
        record[f"count_{index}"] = index * 17
        record[f"ratio_{index}"] = index / 8 + 0.5
        record[f"label_{index}"] = f"item-{index}"
    record["count_3"] = 12
    record["ratio_7"] = 19.99
    record["label_5"] = "gold"
    return record


NEW_TEXT_NAMES = {"a": 123, "b": 45, "c": 6}
RULE_NAMES = {"a": 123, "b": 45, "c": 6, "s": "w"}
_NEW_TEXT_SEGMENTS = 7
_LONG_TEXT_CLAUSES = 9_600


def new_text(serial: int) -> str:
    """An expression of about 100 tokens whose text is unique for each serial."""
    segments = (
        f"(a * {serial + part} + b // {part + 1} - c % {part + 2})"
        for part in range(_NEW_TEXT_SEGMENTS)
    )
    return " + ".join(segments)


def short_rule(serial: int) -> str:
    """A rule of about 40 characters whose text is unique for each serial."""
    return f"a * {100_000 + serial} + 2.5 >= b and s != 'key{serial % 97}'"


def long_rule(serial: int) -> str:
    """A rule of about 500 KB, a flat `or` of small clauses, unique for each serial."""
    clauses = (
        f"(a * {serial + part} + b // 7 == c - {part % 97} and s != 'w{part}')"
        for part in range(_LONG_TEXT_CLAUSES)
    )
    return " or ".join(clauses)


class FreshTexts:
    """Hands out expression texts that no earlier call in this process has seen."""

    def __init__(self) -> None:
        self._serials = itertools.count(1)

    def take(self, count: int, make: Callable[[int], str]) -> list[str]:
        return [make(next(self._serials)) for _ in range(count)]


SUITE: tuple[Workload, ...] = (
    Workload("constant", "constant `1`", "1"),
    Workload(
        "arithmetic",
        "small arithmetic, 3 names",
        "x * 2 + y - z // 4",
        {"x": 7, "y": 11, "z": 30},
    ),
    Workload(
        "boolean_rule",
        "boolean rule",
        "a > 10 and b < 5 or c == 'ok'",
        {"a": 12, "b": 7, "c": "ok"},
    ),
    Workload(
        "float_conditional",
        "conditional over floats",
        "price * 0.85 if quantity >= 10.0 else price - 1.5",
        {"price": 19.99, "quantity": 12.0},
    ),
    Workload(
        "text",
        "text concatenation and `in`",
        "'ob' in first + ' ' + last",
        {"first": "Bob", "last": "Smith"},
    ),
    Workload(
        "list_display",
        "list display",
        "[a, b, a + b, [a * b, 'x'], None]",
        {"a": 3, "b": 4},
        has_containers=True,
    ),
    Workload(
        "dict_display",
        "dict display",
        "{'id': a, 'name': s, 'total': a + b, 'ok': a < b}",
        {"a": 3, "b": 4, "s": "widget"},
        has_containers=True,
    ),
    Workload(
        "builtins",
        "`min`, `max`, `len`, `sum`",
        "min(a, b) + max(a, b, c) + len(s) + sum([a, b, c])",
        {"a": 3, "b": 9, "c": 5, "s": "hello"},
        has_containers=True,
    ),
    Workload(
        "big_power",
        "big integers: `2 ** 100 + x`",
        "2 ** 100 + x",
        {"x": 12345},
        cost=Cost.BIG_INTEGER,
    ),
    Workload(
        "big_product",
        "big integers: product of two 1,000-digit names",
        "p * q",
        {"p": THOUSAND_DIGITS_P, "q": THOUSAND_DIGITS_Q},
        cost=Cost.BIG_INTEGER,
    ),
    Workload(
        "record_30",
        "record of 30 names, 3 used",
        "ratio_7 * count_3 if label_5 == 'gold' else 0.0",
        _record_of_thirty(),
    ),
    Workload(
        "new_text",
        "new text every call (~100 tokens)",
        new_text(0),
        NEW_TEXT_NAMES,
        cost=Cost.NEW_TEXT,
        make_text=new_text,
    ),
    Workload(
        "new_short_text",
        "new text every call (~40 characters)",
        short_rule(0),
        RULE_NAMES,
        cost=Cost.NEW_TEXT,
        make_text=short_rule,
    ),
    Workload(
        "new_long_text",
        "new 500 KB text every call",
        long_rule(0)[:60] + " or ...",
        RULE_NAMES,
        cost=Cost.NEW_TEXT,
        make_text=long_rule,
        in_memory_mix=False,
    ),
    Workload(
        "name_error",
        "error path: NameNotDefined",
        "missing + 1",
        {},
        cost=Cost.ERROR,
        raises=True,
    ),
)
