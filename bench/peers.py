"""The evaluators measured side by side, each as the call a user would write.

Every peer gives the statement timed for one call (with `e` the expression
item and the other locals it binds) and says how it runs a workload. A
peer that cannot run a workload returns None from `bind`.
"""

from __future__ import annotations

import itertools
import random
from dataclasses import dataclass
from typing import Any, Callable, Iterable

import simpleeval

from bron_simpleeval import fast_eval
from workloads import FreshTexts, Workload

# The twelve functions of the language, given to the peers that need them.
TWELVE_FUNCTIONS = {
    "int": int,
    "float": float,
    "str": str,
    "bool": bool,
    "abs": abs,
    "round": round,
    "min": min,
    "max": max,
    "len": len,
    "sum": sum,
    "rand": random.random,
    "randint": simpleeval.random_int,
}

# CPython's eval gets the twelve functions as its only built-ins and the
# names as its locals, so it can call them and see nothing else.
EVAL_GLOBALS = {"__builtins__": dict(TWELVE_FUNCTIONS)}


@dataclass(frozen=True)
class Peer:
    key: str
    statement: str
    bind: Callable[[Workload], dict[str, Any] | None]
    caught: Callable[[Workload], type[BaseException]]
    compiles_items: bool = False

    def runs(self, workload: Workload) -> bool:
        return self.bind(workload) is not None

    def local_values(self, workload: Workload) -> dict[str, Any]:
        """The locals of the statement, for a workload this peer runs."""
        bound = self.bind(workload)
        if bound is None:
            raise ValueError(f"{self.key} does not run the workload {workload.key}")
        return bound

    def item(self, text: str) -> Any:
        """The expression argument this peer's statement takes for a text."""
        if self.compiles_items:
            return compile(text, "<bench>", "eval")
        return text

    def items(self, workload: Workload, count: int, fresh: FreshTexts) -> Iterable:
        """The expression arguments of `count` successive calls."""
        if workload.fresh_text_every_call:
            return [self.item(text) for text in fresh.take(count, workload.make_text)]
        return itertools.repeat(self.item(workload.expression), count)


class NeverRaised(Exception):
    """Caught around calls that are expected to succeed, so nothing is hidden."""


def _simpleeval_error(workload: Workload) -> type[BaseException]:
    return simpleeval.NameNotDefined if workload.raises else NeverRaised


def _python_error(workload: Workload) -> type[BaseException]:
    return NameError if workload.raises else NeverRaised


def _bind_fast_eval(workload: Workload) -> dict[str, Any]:
    return {"f": fast_eval, "n": workload.names}


def _bind_simple_eval(workload: Workload) -> dict[str, Any] | None:
    if workload.has_containers:
        return None
    return {"f": simpleeval.simple_eval, "n": workload.names, "fs": TWELVE_FUNCTIONS}


def _bind_compound_eval(workload: Workload) -> dict[str, Any] | None:
    if not workload.has_containers:
        return None
    # The evaluator adds its container constructors to the table it is given.
    evaluator = simpleeval.EvalWithCompoundTypes(
        names=workload.names, functions=dict(TWELVE_FUNCTIONS)
    )
    return {"f": evaluator.eval}


def _bind_precompiled(workload: Workload) -> dict[str, Any] | None:
    if workload.fresh_text_every_call:
        return None
    return {"f": eval, "g": EVAL_GLOBALS, "n": workload.names}


def _bind_compile_each_call(workload: Workload) -> dict[str, Any]:
    return {"f": eval, "c": compile, "g": EVAL_GLOBALS, "n": workload.names}


FAST_EVAL = Peer(
    "fast_eval",
    "f(e, n)",
    _bind_fast_eval,
    _simpleeval_error,
)
SIMPLE_EVAL = Peer(
    "simpleeval",
    "f(e, names=n, functions=fs)",
    _bind_simple_eval,
    _simpleeval_error,
)
COMPOUND_EVAL = Peer(
    "simpleeval_compound",
    "f(e)",
    _bind_compound_eval,
    _simpleeval_error,
)
PRECOMPILED_EVAL = Peer(
    "eval_precompiled",
    "f(e, g, n)",
    _bind_precompiled,
    _python_error,
    compiles_items=True,
)
COMPILE_EACH_CALL = Peer(
    "eval_compile",
    "f(c(e, '<bench>', 'eval'), g, n)",
    _bind_compile_each_call,
    _python_error,
)

PEERS: tuple[Peer, ...] = (
    FAST_EVAL,
    SIMPLE_EVAL,
    COMPOUND_EVAL,
    PRECOMPILED_EVAL,
    COMPILE_EACH_CALL,
)


def pure_python_peer_time(times: dict[str, float]) -> float | None:
    """The pure-Python peer's time for a workload: whichever form ran it."""
    return times.get(SIMPLE_EVAL.key) or times.get(COMPOUND_EVAL.key)


def call_once(peer: Peer, workload: Workload, text: str) -> Any:
    """One call outside the timing loop, returning the result or the raised error."""
    scope = dict(peer.local_values(workload), e=peer.item(text))
    try:
        return eval(peer.statement, {}, scope)
    except Exception as error:  # noqa: BLE001 - the error is the result compared
        return error
