"""A calibrated timing loop in the manner of timeit, with the statement inlined.

The statement of each peer is compiled into its own loop function, with every
name it uses bound as a fast local, so the loop adds the same few nanoseconds
to every peer. The garbage collector is off while a batch runs, as in timeit.
"""

from __future__ import annotations

import gc
import math
import statistics
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Iterable

LOOP_TEMPLATE = """
def loop(_items, _timer, _caught, {parameters}):
    _t0 = _timer()
    for e in _items:
        try:
            {statement}
        except _caught:
            pass
    return _timer() - _t0
"""


def compile_loop(statement: str, local_names: Iterable[str]) -> Callable[..., float]:
    source = LOOP_TEMPLATE.format(parameters=", ".join(local_names), statement=statement)
    scope: dict[str, Any] = {}
    exec(source, scope)
    return scope["loop"]


@dataclass
class Batch:
    """A loop ready to run: the statement, its locals and how to make its items."""

    statement: str
    local_values: dict[str, Any]
    caught: type[BaseException]
    make_items: Callable[[int], Iterable]
    loop: Callable[..., float] = field(init=False)

    def __post_init__(self) -> None:
        self.loop = compile_loop(self.statement, self.local_values)

    def run(self, number: int) -> float:
        """Seconds taken by `number` calls; making the items is not timed."""
        items = self.make_items(number)
        collecting = gc.isenabled()
        gc.disable()
        try:
            return self.loop(items, time.perf_counter, self.caught, **self.local_values)
        finally:
            if collecting:
                gc.enable()


def calibrate(batch: Batch, batch_seconds: float) -> int:
    """The number of calls that makes one batch last about `batch_seconds`."""
    number = 1
    while True:
        elapsed = batch.run(number)
        if elapsed >= batch_seconds / 5:
            return max(1, math.ceil(number * batch_seconds / elapsed))
        number *= 10


@dataclass
class Timing:
    """Seconds per call of each repeat of one peer on one workload."""

    number: int
    per_call: list[float] = field(default_factory=list)

    @property
    def median(self) -> float:
        return statistics.median(self.per_call)

    @property
    def spread(self) -> float:
        """Interquartile range as a fraction of the median."""
        if len(self.per_call) < 2:
            return 0.0
        first, _, third = statistics.quantiles(self.per_call, n=4, method="inclusive")
        return (third - first) / self.median

    def as_json(self) -> dict[str, Any]:
        return {
            "number": self.number,
            "median": self.median,
            "spread_iqr": self.spread,
            "min": min(self.per_call),
            "stdev": statistics.stdev(self.per_call) if len(self.per_call) > 1 else 0.0,
            "per_call": self.per_call,
        }


def measure_interleaved(
    batches: dict[str, Batch], repeats: int, batch_seconds: float
) -> dict[str, Timing]:
    """Time several peers on one workload, one batch of each in turn per repeat,
    so that a slow spell of the machine hits them all alike."""
    timings = {key: Timing(calibrate(batch, batch_seconds)) for key, batch in batches.items()}
    for _ in range(repeats):
        for key, batch in batches.items():
            timing = timings[key]
            timing.per_call.append(batch.run(timing.number) / timing.number)
    return timings
