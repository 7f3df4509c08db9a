"""Turns measured figures into the targets check, the Markdown tables, the
chart and the README section."""

from __future__ import annotations

import statistics
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from peers import (
    COMPILE_EACH_CALL,
    COMPOUND_EVAL,
    FAST_EVAL,
    PRECOMPILED_EVAL,
    SIMPLE_EVAL,
    pure_python_peer_time,
)
from workloads import SUITE, Cost, Workload

README_START = "<!-- benchmark:start -->"
README_END = "<!-- benchmark:end -->"
ABS_BASELINE = "abs(1)"
RECORD_WORKLOAD = "record_30"
PRODUCT_WORKLOAD = "big_product"
FEW_NAMES = 5


def medians(results: dict[str, Any], workload: Workload) -> dict[str, float]:
    timings = results["workloads"][workload.key]["timings"]
    return {peer: timing["median"] for peer, timing in timings.items()}


def peer_over_fast(times: dict[str, float]) -> float | None:
    """None when either side did not run (a peer that fails a workload is not timed)."""
    peer, fast = pure_python_peer_time(times), times.get(FAST_EVAL.key)
    return peer / fast if peer and fast else None


def fast_over_eval(times: dict[str, float]) -> float | None:
    fast, precompiled = times.get(FAST_EVAL.key), times.get(PRECOMPILED_EVAL.key)
    return fast / precompiled if fast and precompiled else None


@dataclass
class Target:
    description: str
    bound: str
    measured: float
    met: bool
    note: str = ""


NOT_MEASURED = float("nan")


def _lowest_ratio(results: dict, costs: set[Cost], bound: float, description: str) -> Target:
    found = {w.title: peer_over_fast(medians(results, w)) for w in SUITE if w.cost in costs}
    ratios = {title: ratio for title, ratio in found.items() if ratio is not None}
    if len(ratios) < len(found):
        unmeasured = ", ".join(title for title in found if title not in ratios)
        return Target(description, f">= {bound:g}", NOT_MEASURED, False, f"not measured: {unmeasured}")
    worst = min(ratios, key=lambda title: ratios[title])
    return Target(description, f">= {bound:g}", ratios[worst], ratios[worst] >= bound, f"lowest: {worst}")


def _ratio_on(results: dict, key: str, bound: float, description: str) -> Target:
    workload = next(w for w in SUITE if w.key == key)
    ratio = fast_over_eval(medians(results, workload))
    if ratio is None:
        return Target(description, f"<= {bound:g}", NOT_MEASURED, False, "not measured")
    return Target(description, f"<= {bound:g}", ratio, ratio <= bound)


def _median_over_few_names(results: dict) -> Target:
    few_names = [w for w in SUITE if len(w.names) <= FEW_NAMES]
    ratios = [fast_over_eval(medians(results, w)) for w in few_names]
    median = statistics.median(ratio for ratio in ratios if ratio is not None)
    return Target(
        "fast_eval / eval compiled once, median over the workloads with at most 5 names",
        "<= 1",
        median,
        median <= 1.0,
        f"{sum(ratio is not None for ratio in ratios)} workloads",
    )


def _constant_over_abs(results: dict) -> Target:
    baseline = results["baseline"]
    ratio = baseline["fast_eval_constant"]["median"] / baseline[ABS_BASELINE]["median"]
    return Target("fast_eval('1', {}) / abs(1)", "<= 3", ratio, ratio <= 3.0)


def _memory_flat(results: dict) -> Target | None:
    memory = results.get("memory")
    if memory is None:
        return None
    growth = memory["growth_mb"]
    return Target(
        f"resident memory growth over {memory['calls']:,} mixed calls (MB)",
        "<= 5",
        growth,
        abs(growth) <= 5.0,
        f"range of {len(memory['samples_mb'])} samples: {memory['range_mb']:.2f} MB",
    )


def check_targets(results: dict) -> list[Target]:
    targets = [
        _lowest_ratio(results, {Cost.EVALUATION}, 100, "simpleeval / fast_eval, repeated texts"),
        _lowest_ratio(results, {Cost.ERROR}, 5, "simpleeval / fast_eval, error path"),
        _lowest_ratio(results, {Cost.NEW_TEXT}, 5, "simpleeval / fast_eval, new text every call"),
        _median_over_few_names(results),
        _ratio_on(results, PRODUCT_WORKLOAD, 1.0, "fast_eval / eval compiled once, 1,000-digit product"),
        _ratio_on(results, RECORD_WORKLOAD, 3.0, "fast_eval / eval compiled once, 30-name record"),
        _constant_over_abs(results),
    ]
    memory = _memory_flat(results)
    if memory is not None:
        targets.append(memory)
    return targets


def format_seconds(seconds: float) -> str:
    for unit, scale in (("ns", 1e-9), ("µs", 1e-6), ("ms", 1e-3)):
        if seconds < scale * 1000:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds:.3g} s"


def _timing_cell(timing: dict | None) -> str:
    if timing is None:
        return "n/a"
    return f"{format_seconds(timing['median'])} ±{timing['spread_iqr'] * 50:.1f}%"


def _ratio_cell(ratio: float | None) -> str:
    return "n/a" if ratio is None else f"{ratio:.3g}"


def results_table(results: dict) -> str:
    lines = [
        "| workload | names | fast_eval | simpleeval | eval, compiled once | eval(compile(...)) | simpleeval / fast_eval | fast_eval / eval |",
        "|---|--:|--:|--:|--:|--:|--:|--:|",
    ]
    for workload in SUITE:
        timings = results["workloads"][workload.key]["timings"]
        times = medians(results, workload)
        peer = timings.get(SIMPLE_EVAL.key) or timings.get(COMPOUND_EVAL.key)
        lines.append(
            f"| {workload.title} | {len(workload.names)} "
            f"| {_timing_cell(timings.get(FAST_EVAL.key))} | {_timing_cell(peer)} "
            f"| {_timing_cell(timings.get(PRECOMPILED_EVAL.key))} "
            f"| {_timing_cell(timings.get(COMPILE_EACH_CALL.key))} "
            f"| {_ratio_cell(peer_over_fast(times))} | {_ratio_cell(fast_over_eval(times))} |"
        )
    baseline = results["baseline"]
    lines.append(
        f"| baseline: `abs(1)` | | {_timing_cell(baseline[ABS_BASELINE])} | | | | | |"
    )
    return "\n".join(lines)


def targets_table(targets: list[Target]) -> str:
    lines = ["| target | required | measured | met | |", "|---|---|--:|---|---|"]
    for target in targets:
        verdict = "yes" if target.met else "**no**"
        lines.append(
            f"| {target.description} | {target.bound} | {target.measured:.3g} | {verdict} | {target.note} |"
        )
    return "\n".join(lines)


def memory_paragraph(results: dict) -> str:
    memory = results.get("memory")
    if memory is None:
        return "Memory: not measured in this run."
    outcomes = ", ".join(f"{kind} {count:,}" for kind, count in sorted(memory["outcomes"].items()))
    return (
        f"Memory: after {memory['warm_up_calls']:,} warm-up calls, resident memory went from "
        f"{memory['before_mb']:.2f} MB to {memory['after_mb']:.2f} MB over {memory['calls']:,} "
        f"`fast_eval` calls cycling through every workload above and every kind of error "
        f"(growth {memory['growth_mb']:+.2f} MB; outcomes: {outcomes})."
    )


def results_markdown(results: dict, targets: list[Target]) -> str:
    settings = results["settings"]
    return "\n\n".join(
        [
            f"Median time per call over {settings['repeats']} repeats of about "
            f"{settings['batch_seconds']} s each; ± is half the interquartile range, "
            "as a percentage of the median.",
            results_table(results),
            targets_table(targets),
            memory_paragraph(results),
        ]
    )


def write_chart(results: dict, path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    series = [
        ("fast_eval", lambda times: times.get(FAST_EVAL.key)),
        ("simpleeval", pure_python_peer_time),
        ("eval, compiled once", lambda times: times.get(PRECOMPILED_EVAL.key)),
        ("eval(compile(...))", lambda times: times.get(COMPILE_EACH_CALL.key)),
    ]
    width = 0.8 / len(series)
    figure, axes = plt.subplots(figsize=(15, 6.5))
    for index, (label, pick) in enumerate(series):
        positions, heights = [], []
        for slot, workload in enumerate(SUITE):
            seconds = pick(medians(results, workload))
            if seconds:
                positions.append(slot + (index - (len(series) - 1) / 2) * width)
                heights.append(seconds * 1e6)
        axes.bar(positions, heights, width, label=label)
    axes.axhline(results["baseline"][ABS_BASELINE]["median"] * 1e6, color="grey", linestyle=":", label="abs(1)")
    axes.set_yscale("log")
    axes.set_ylabel("median time per call (µs, log scale)")
    axes.set_xticks(range(len(SUITE)))
    axes.set_xticklabels([w.title.replace("`", "") for w in SUITE], rotation=30, ha="right")
    axes.legend(ncol=len(series) + 1, loc="lower center", bbox_to_anchor=(0.5, 1.0), frameon=False)
    axes.grid(axis="y", which="both", alpha=0.3)
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def readme_section(results: dict, targets: list[Target], command: str) -> str:
    machine = results["machine"]
    return "\n".join(
        [
            "",
            f"Run with `{command}` (about two minutes after the set-up; `--quick` gives a rough pass in a few seconds). "
            "It runs every workload in one process against `fast_eval`; the pure-Python `simpleeval` "
            "(`simple_eval(expr, names=..., functions=...)` with the twelve functions, which builds an evaluator "
            "and parses on every call, and for workloads with containers one `EvalWithCompoundTypes` per workload "
            "whose `.eval(expr)` parses on every call); CPython's `eval(code, globals, names)` of a code object "
            "compiled once, where `globals` holds the twelve functions as its only built-ins; and "
            "`eval(compile(expr, ...), globals, names)` on every call. Each peer's call is inlined in a timing "
            "loop of its own, the garbage collector off as in `timeit`, and the peers take turns batch by batch.",
            "",
            f"Machine: {machine['cpu']}, {machine['cores']} cores, {machine['system']}; "
            f"Python {machine['python']}, simpleeval {machine['simpleeval']}. Run {results['date']}, "
            f"with a one-minute load average of {results['load_average']['start']:.1f} at the start and "
            f"{results['load_average']['end']:.1f} at the end (other work on the machine widens the spread).",
            "",
            results_markdown(results, targets),
            "",
            "The ratio targets count as repeated-text workloads all but the two big-integer ones, the error path "
            "and the new-text one; the median over the workloads with at most 5 names takes those that `eval` "
            "compiled once can run (a new text has no precompiled form). The memory run calls `fast_eval` only, "
            "with a new text each time the new-text workload comes round.",
            "",
            "![time per call by workload, log scale](bench/results.png)",
            "",
            "Raw figures: `bench/results.json`; these tables alone: `bench/results.md`. To profile one workload: "
            "`valgrind --tool=callgrind --collect-atstart=no --toggle-collect='bse::fast_eval*' "
            ".venv/bin/python bench/repeat_calls.py arithmetic 20000`.",
            "",
        ]
    )


def replace_readme_section(readme: Path, section: str, markers: tuple[str, str] = (README_START, README_END)) -> None:
    text = readme.read_text(encoding="utf-8")
    start = text.index(markers[0]) + len(markers[0])
    end = text.index(markers[1])
    readme.write_text(text[:start] + "\n" + section.strip("\n") + "\n" + text[end:], encoding="utf-8")
