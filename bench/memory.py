"""Resident memory over a long run of fast_eval calls mixing every workload
and every kind of error, to show that nothing accumulates."""

from __future__ import annotations

import collections
import gc
import os
from dataclasses import dataclass
from typing import Any

import simpleeval

from bron_simpleeval import fast_eval
from workloads import SUITE, FreshTexts

PAGE_BYTES = os.sysconf("SC_PAGE_SIZE")
MEGABYTE = 1024 * 1024

# One call for each error the module can raise, beside the suite's own.
ERROR_CALLS: tuple[tuple[str, dict, type[BaseException]], ...] = (
    ("missing + 1", {}, simpleeval.NameNotDefined),
    ("foo(1)", {"foo": 1}, simpleeval.FunctionNotDefined),
    ("a.b", {"a": 1}, simpleeval.FeatureNotAvailable),
    ("lambda: 1", {}, simpleeval.FeatureNotAvailable),
    ("2 ** 5000000", {}, simpleeval.NumberTooHigh),
    ("1 << 20000", {}, simpleeval.NumberTooHigh),
    ("s * 200000", {"s": "ab"}, simpleeval.IterableTooLong),
    ("1 / 0", {}, simpleeval.InvalidExpression),
    ("1 +", {}, simpleeval.InvalidExpression),
    ("x", {"x": [1]}, TypeError),
    ("{[1]: 2}", {}, TypeError),
)


def resident_bytes() -> int:
    with open("/proc/self/statm", encoding="ascii") as statm:
        return int(statm.read().split()[1]) * PAGE_BYTES


@dataclass
class MemoryReport:
    calls: int
    warm_up_calls: int
    before_mb: float
    after_mb: float
    samples_mb: list[float]
    outcomes: dict[str, int]

    @property
    def growth_mb(self) -> float:
        return self.after_mb - self.before_mb

    @property
    def range_mb(self) -> float:
        return max(self.samples_mb) - min(self.samples_mb)

    def as_json(self) -> dict[str, Any]:
        return {
            "calls": self.calls,
            "warm_up_calls": self.warm_up_calls,
            "before_mb": self.before_mb,
            "after_mb": self.after_mb,
            "growth_mb": self.growth_mb,
            "range_mb": self.range_mb,
            "samples_mb": self.samples_mb,
            "outcomes": self.outcomes,
        }


class MixedCalls:
    """Cycles through the suite (but for the workloads left out of the mix)
    and the error calls; a text-every-call workload gets a new text each
    time it comes round."""

    def __init__(self, fresh: FreshTexts) -> None:
        self._fresh = fresh
        self._calls = [(w.expression, w.names, w.make_text) for w in SUITE if w.in_memory_mix]
        self._calls += [(text, names, None) for text, names, _ in ERROR_CALLS]
        self.outcomes: collections.Counter[str] = collections.Counter()

    def run(self, count: int) -> None:
        calls = self._calls
        width = len(calls)
        for serial in range(count):
            text, names, make_text = calls[serial % width]
            if make_text:
                (text,) = self._fresh.take(1, make_text)
            try:
                fast_eval(text, names)
                self.outcomes["result"] += 1
            except Exception as error:  # noqa: BLE001 - every kind is counted
                self.outcomes[type(error).__name__] += 1


def measure_memory(calls: int, warm_up_calls: int, fresh: FreshTexts, samples: int = 10) -> MemoryReport:
    mixed = MixedCalls(fresh)
    mixed.run(warm_up_calls)
    gc.collect()
    before = resident_bytes()
    sampled = [before / MEGABYTE]
    step = max(1, calls // samples)
    done = 0
    while done < calls:
        chunk = min(step, calls - done)
        mixed.run(chunk)
        done += chunk
        sampled.append(resident_bytes() / MEGABYTE)
    gc.collect()
    after = resident_bytes()
    return MemoryReport(
        calls=calls,
        warm_up_calls=warm_up_calls,
        before_mb=before / MEGABYTE,
        after_mb=after / MEGABYTE,
        samples_mb=sampled,
        outcomes=dict(mixed.outcomes),
    )
