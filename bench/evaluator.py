"""Benchmark of the Evaluator beside fast_eval and the peers a simpleeval user weighs.

Four questions, each a table of nanoseconds per call:

- every cached workload of the main benchmark through `Expression.evaluate`
  (compiled once), `Evaluator.evaluate` (cached by text) and `fast_eval`;
- a rule calling one custom Python function, and a subscript chain over a
  nested record, beside pure-Python simpleeval's evaluator built once and
  given the parse of the text (`previously_parsed`), evalidate's expression
  compiled once, and CPython's `eval` of code compiled once, each with the
  same function;
- the compilation of a new rule of about 40 characters, beside CPython's
  `compile`, simpleeval's `parse` and evalidate's `Expr`.

Run from the repository root with the package importable:

    .venv/bin/python bench/evaluator.py [--quick] [--out bench/evaluator.md]

Writes bench/evaluator.md (a temporary file with --quick), which the
README's Evaluator section links; prints the targets and whether each holds.
"""

from __future__ import annotations

import argparse
import itertools
import os
import platform
import sys
import tempfile
from dataclasses import dataclass
from importlib import metadata
from pathlib import Path
from typing import Any, Callable, Iterable

import simpleeval

from harness import Batch, measure_interleaved
from peers import EVAL_GLOBALS, TWELVE_FUNCTIONS, NeverRaised
from workloads import RULE_NAMES, SUITE, Cost, FreshTexts, short_rule

from bron_simpleeval import Evaluator, fast_eval

try:
    import evalidate
except ImportError:  # an optional peer: its column stays empty
    evalidate = None

BENCH_DIR = Path(__file__).resolve().parent


def shipping(weight: float) -> float:
    """The custom function of the function rule: plain Python, as users write them."""
    return 4.5 + weight * 0.8


FUNCTIONS = {"shipping": shipping}
ORDER = {
    "id": 1017,
    "status": "paid",
    "customer": {"name": "Ada", "tier": "gold", "tags": ["vip", "early"]},
    "items": [
        {"sku": "A-100", "price": 19.99, "quantity": 2},
        {"sku": "B-220", "price": 5.25, "quantity": 1},
        {"sku": "C-310", "price": 120.0, "quantity": 1},
    ],
    "total": 165.23,
}


@dataclass(frozen=True)
class Rule:
    """One expression with its names, run by every peer that can run it."""

    key: str
    title: str
    expression: str
    names: dict[str, Any]
    functions: dict[str, Callable[..., Any]]
    containers: bool = False


FUNCTION_RULE = Rule("function", "custom function `shipping(weight)`", "shipping(weight) < 10 and weight > 0",
                     {"weight": 4.2}, FUNCTIONS)
SUBSCRIPT_RULE = Rule("subscripts", "subscript chain over a nested record", "order['items'][0]['price'] * qty",
                      {"order": ORDER, "qty": 3}, {}, containers=True)


@dataclass(frozen=True)
class Peer:
    """A way of running an expression: the statement timed for one call, with
    `e` the item of the call and the locals that `bind` returns."""

    key: str
    statement: str
    bind: Callable[[Rule], dict[str, Any] | None]
    item: Callable[[str], Any] = lambda text: text


def bind_expression(rule: Rule) -> dict[str, Any]:
    return {"f": Evaluator(rule.functions).compile(rule.expression).evaluate, "n": rule.names}


def bind_evaluator(rule: Rule) -> dict[str, Any]:
    return {"f": Evaluator(rule.functions).evaluate, "n": rule.names}


def bind_fast_eval(rule: Rule) -> dict[str, Any] | None:
    if rule.functions or rule.containers:
        return None
    return {"f": fast_eval, "n": rule.names}


def bind_simpleeval(rule: Rule) -> dict[str, Any]:
    functions = dict(TWELVE_FUNCTIONS, **rule.functions)
    kind = simpleeval.EvalWithCompoundTypes if rule.containers else simpleeval.SimpleEval
    evaluator = kind(names=rule.names, functions=functions)
    return {"f": evaluator.eval, "p": evaluator.parse(rule.expression)}


def evalidate_model(functions: dict[str, Callable[..., Any]]) -> Any:
    """evalidate's base model with multiplication, and calls of `functions`."""
    model = evalidate.base_eval_model.clone()
    model.nodes.extend(["Mult", "Call"])
    model.imported_functions = dict(functions)
    return model


def bind_evalidate(rule: Rule) -> dict[str, Any] | None:
    if evalidate is None:
        return None
    return {"f": evalidate.Expr(rule.expression, model=evalidate_model(rule.functions)).eval, "n": rule.names}


def bind_eval(rule: Rule) -> dict[str, Any]:
    return {"f": eval, "c": compile(rule.expression, "<bench>", "eval"), "g": dict(EVAL_GLOBALS, **rule.functions),
            "n": rule.names}


EXPRESSION = Peer("Expression.evaluate", "f(n)", bind_expression)
EVALUATOR = Peer("Evaluator.evaluate", "f(e, n)", bind_evaluator)
FAST_EVAL = Peer("fast_eval", "f(e, n)", bind_fast_eval)
SIMPLEEVAL = Peer("simpleeval, parse once", "f(e, previously_parsed=p)", bind_simpleeval)
EVALIDATE = Peer("evalidate", "f(None, n)", bind_evalidate)
EVAL = Peer("eval, compiled once", "f(c, g, n)", bind_eval)
RULE_PEERS = (EXPRESSION, EVALUATOR, FAST_EVAL, SIMPLEEVAL, EVALIDATE, EVAL)


def run_once(statement: str, local_values: dict[str, Any], item: Any) -> Any:
    return eval(statement, {}, dict(local_values, e=item))  # noqa: S307 - the benchmark's own statements


def time_rule(rule: Rule, peers: Iterable[Peer], repeats: int, batch_seconds: float) -> dict[str, float]:
    """Median seconds per call of each peer that runs the rule and agrees with
    CPython's eval on its value (one that disagrees stops the benchmark)."""
    expected = eval(rule.expression, dict(EVAL_GLOBALS, **rule.functions), dict(rule.names))  # noqa: S307
    batches = {}
    for peer in peers:
        local_values = peer.bind(rule)
        if local_values is None:
            continue
        outcome = run_once(peer.statement, local_values, peer.item(rule.expression))
        if type(outcome) is not type(expected) or outcome != expected:
            sys.exit(f"{peer.key} gives {outcome!r} for {rule.expression!r}, eval gives {expected!r}")
        item = peer.item(rule.expression)
        batches[peer.key] = Batch(peer.statement, local_values, NeverRaised,
                                  lambda count, item=item: itertools.repeat(item, count))
    return {key: timing.median for key, timing in measure_interleaved(batches, repeats, batch_seconds).items()}


def suite_rules() -> list[Rule]:
    """The main benchmark's workloads whose text repeats and whose call succeeds."""
    return [
        Rule(w.key, w.title, w.expression, w.names, {})
        for w in SUITE
        if w.cost is not Cost.NEW_TEXT and not w.raises
    ]


# --- compiling new texts ---------------------------------------------------------


def compile_peers() -> dict[str, Batch]:
    """One batch per peer compiling a rule it has never seen, on every call."""
    fresh = FreshTexts()

    def texts(count: int) -> list[str]:
        return fresh.take(count, short_rule)

    batches = {
        "Evaluator.compile": Batch("f(e)", {"f": Evaluator().compile}, NeverRaised, texts),
        "CPython compile": Batch("f(e, '<bench>', 'eval')", {"f": compile}, NeverRaised, texts),
        "simpleeval parse": Batch("f(e)", {"f": simpleeval.SimpleEval.parse}, NeverRaised, texts),
    }
    if evalidate is not None:
        batches["evalidate Expr"] = Batch("f(e, m)", {"f": evalidate.Expr, "m": evalidate_model({})},
                                          NeverRaised, texts)
    return batches


def check_compiled_rule() -> None:
    text = short_rule(1)
    compiled = Evaluator().compile(text)
    if compiled.evaluate(RULE_NAMES) != eval(text, {}, dict(RULE_NAMES)):  # noqa: S307
        sys.exit(f"Evaluator.compile disagrees with eval on {text!r}")


# --- targets and report ------------------------------------------------------------


@dataclass(frozen=True)
class Target:
    claim: str
    ratio: float  # the measured quotient the claim bounds
    bound: float
    at_most: bool  # ratio <= bound, else ratio >= bound

    @property
    def holds(self) -> bool:
        return self.ratio <= self.bound if self.at_most else self.ratio >= self.bound


def targets_of(suite: dict[str, dict[str, float]], rules: dict[str, dict[str, float]],
               compiling: dict[str, float]) -> list[Target]:
    found = [
        Target(f"`{key}`: Expression.evaluate / fast_eval", times[EXPRESSION.key] / times[FAST_EVAL.key], 1.0, True)
        for key, times in suite.items()
    ]
    function = rules[FUNCTION_RULE.key]
    subscripts = rules[SUBSCRIPT_RULE.key]
    found += [
        Target("function rule: Expression.evaluate / eval", function[EXPRESSION.key] / function[EVAL.key], 1.5, True),
        Target("function rule: simpleeval / Expression.evaluate",
               function[SIMPLEEVAL.key] / function[EXPRESSION.key], 50.0, False),
        Target("subscript chain: Expression.evaluate / eval",
               subscripts[EXPRESSION.key] / subscripts[EVAL.key], 1.0, True),
        Target("new 40-character rule: CPython compile / Evaluator.compile",
               compiling["CPython compile"] / compiling["Evaluator.compile"], 20.0, False),
    ]
    return found


def nanoseconds(seconds: float | None) -> str:
    return "" if seconds is None else f"{seconds * 1e9:,.0f}"


def table(rows: dict[str, dict[str, float]], titles: dict[str, str], columns: list[str]) -> list[str]:
    lines = ["| workload | " + " | ".join(columns) + " |", "|---|" + "---:|" * len(columns)]
    for key, times in rows.items():
        lines.append(f"| {titles[key]} | " + " | ".join(nanoseconds(times.get(c)) for c in columns) + " |")
    return lines


def machine() -> str:
    cpu = platform.machine()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
            cpu = next(line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    versions = ", ".join(
        f"{name} {metadata.version(name)}" for name in ("simpleeval", "evalidate") if has_distribution(name)
    )
    return f"{cpu}, CPython {platform.python_version()}, {versions}"


def has_distribution(name: str) -> bool:
    try:
        metadata.version(name)
    except metadata.PackageNotFoundError:
        return False
    return True


def report(suite, rules, compiling, targets, titles, load) -> str:
    rule_columns = [peer.key for peer in RULE_PEERS if peer is not FAST_EVAL]
    lines = [
        "# The Evaluator beside its peers",
        "",
        "Nanoseconds per call (median of interleaved batches), written by `bench/evaluator.py`",
        f"on {machine()}; load average {load[0]:.1f} at the start, {load[1]:.1f} at the end.",
        "",
        "## The main benchmark's workloads, compiled once",
        "",
        *table(suite, titles, [EXPRESSION.key, EVALUATOR.key, FAST_EVAL.key, EVAL.key]),
        "",
        "## Custom functions and subscripts",
        "",
        f"`{FUNCTION_RULE.expression}` with `shipping` a Python function; "
        f"`{SUBSCRIPT_RULE.expression}` over an order of three items. simpleeval's evaluator "
        "(`SimpleEval`, `EvalWithCompoundTypes` for the record) is built once and given the parse.",
        "",
        *table(rules, titles, rule_columns),
        "",
        "## Compiling a new rule of about 40 characters",
        "",
        f"A text never seen before on every call, such as `{short_rule(1)}`.",
        "",
        "| compiler | ns per call |",
        "|---|---:|",
        *(f"| {key} | {nanoseconds(seconds)} |" for key, seconds in compiling.items()),
        "",
        "## Targets",
        "",
        "| claim | measured | target | holds |",
        "|---|---:|---:|---|",
        *(
            f"| {t.claim} | {t.ratio:.2f} | {'≤' if t.at_most else '≥'} {t.bound:g} | {'yes' if t.holds else 'no'} |"
            for t in targets
        ),
    ]
    if evalidate is None:
        lines += ["", "evalidate is not installed: its column is empty."]
    return "\n".join(lines) + "\n"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="few short batches: a smoke test")
    parser.add_argument("--out", type=Path, help="the markdown file (default bench/evaluator.md; quick: a temporary one)")
    arguments = parser.parse_args()
    repeats, batch_seconds = (3, 0.02) if arguments.quick else (15, 0.1)
    out = arguments.out or (Path(tempfile.gettempdir()) / "evaluator.md" if arguments.quick else BENCH_DIR / "evaluator.md")
    load_at_start = os.getloadavg()[0]
    titles = {}
    suite = {}
    for rule in suite_rules():
        titles[rule.key] = rule.title
        suite[rule.key] = time_rule(rule, (EXPRESSION, EVALUATOR, FAST_EVAL, EVAL), repeats, batch_seconds)
        print(rule.key, {k: nanoseconds(v) for k, v in suite[rule.key].items()}, flush=True)
    rules = {}
    for rule in (FUNCTION_RULE, SUBSCRIPT_RULE):
        titles[rule.key] = rule.title
        rules[rule.key] = time_rule(rule, RULE_PEERS, repeats, batch_seconds)
        print(rule.key, {k: nanoseconds(v) for k, v in rules[rule.key].items()}, flush=True)
    check_compiled_rule()
    compiling = {key: t.median for key, t in measure_interleaved(compile_peers(), repeats, batch_seconds).items()}
    print("compile", {k: nanoseconds(v) for k, v in compiling.items()}, flush=True)
    targets = targets_of(suite, rules, compiling)
    out.write_text(report(suite, rules, compiling, targets, titles, (load_at_start, os.getloadavg()[0])),
                   encoding="utf-8")
    for target in targets:
        print(f"{'ok  ' if target.holds else 'MISS'} {target.claim}: {target.ratio:.2f}")
    print(f"written to {out}")


if __name__ == "__main__":
    main()
