"""Puts the benchmark's runs on several interpreters side by side: for each
workload, fast_eval's time over `eval`'s of the code compiled once on each
interpreter, and the summary ratios. Writes bench/interpreters.md and the
README's section of it.

    python bench/interpreters.py LABEL=RESULTS_JSON ... [--no-readme]

Each RESULTS_JSON is the results.json of one `bench/run.py` run.
"""

from __future__ import annotations

import argparse
import json
import statistics
from pathlib import Path

from peers import COMPILE_EACH_CALL, FAST_EVAL, PRECOMPILED_EVAL
from report import FEW_NAMES, RECORD_WORKLOAD, fast_over_eval, format_seconds, medians, replace_readme_section
from workloads import SUITE, Cost

BENCH_DIR = Path(__file__).resolve().parent
README = BENCH_DIR.parent / "README.md"
MARKERS = ("<!-- interpreters:start -->", "<!-- interpreters:end -->")
ERROR_WORKLOAD = "name_error"
SHORT_NEW_TEXT_WORKLOAD = "new_short_text"


def ratio_cell(ratio: float | None) -> str:
    return "n/a" if ratio is None else f"{ratio:.2f}"


def workload_rows(runs: dict[str, dict]) -> list[str]:
    rows = []
    for workload in SUITE:
        if workload.cost is Cost.NEW_TEXT:
            continue
        cells = []
        for results in runs.values():
            times = medians(results, workload)
            fast, peer = times.get(FAST_EVAL.key), times.get(PRECOMPILED_EVAL.key)
            cells.append(f"{ratio_cell(fast_over_eval(times))} ({format_seconds(fast)} / {format_seconds(peer)})"
                          if fast and peer else "n/a")
        rows.append(f"| {workload.title} | {len(workload.names)} | " + " | ".join(cells) + " |")
    return rows


def few_names_ratios(results: dict) -> list[float]:
    """The error path has a row of its own."""
    found = (fast_over_eval(medians(results, w)) for w in SUITE if len(w.names) <= FEW_NAMES and w.cost is not Cost.ERROR)
    return [ratio for ratio in found if ratio is not None]


def new_text_speed_up(results: dict) -> float | None:
    workload = next(w for w in SUITE if w.key == SHORT_NEW_TEXT_WORKLOAD)
    times = medians(results, workload)
    fast, compiled = times.get(FAST_EVAL.key), times.get(COMPILE_EACH_CALL.key)
    return compiled / fast if fast and compiled else None


def summary_rows(runs: dict[str, dict]) -> list[str]:
    def row(title: str, value) -> str:
        return f"| {title} | | " + " | ".join(value(results) for results in runs.values()) + " |"

    record = next(w for w in SUITE if w.key == RECORD_WORKLOAD)
    error = next(w for w in SUITE if w.key == ERROR_WORKLOAD)
    return [
        row("**median, workloads with ≤ 5 names**", lambda r: f"**{statistics.median(few_names_ratios(r)):.2f}**"),
        row("**largest, workloads with ≤ 5 names**", lambda r: f"**{max(few_names_ratios(r)):.2f}**"),
        row("**30-name record**", lambda r: f"**{ratio_cell(fast_over_eval(medians(r, record)))}**"),
        row("new ~40-character text: compile + eval / fast_eval", lambda r: ratio_cell(new_text_speed_up(r)) + "×"),
        row("error path: fast_eval / eval raising NameError", lambda r: ratio_cell(fast_over_eval(medians(r, error)))),
    ]


def table(runs: dict[str, dict]) -> str:
    labels = [f"{label} (Python {results['machine']['python']})" for label, results in runs.items()]
    lines = [
        "| workload | names | " + " | ".join(labels) + " |",
        "|---|--:|" + "--:|" * len(runs),
        *workload_rows(runs),
        *summary_rows(runs),
    ]
    return "\n".join(lines)


def section(runs: dict[str, dict]) -> str:
    dates = sorted({results["date"] for results in runs.values()})
    loads = [f"{results['load_average']['start']:.1f}" for results in runs.values()]
    return "\n".join(
        [
            "",
            "fast_eval's time over `eval`'s of the code compiled once, per interpreter, with both times "
            "(smaller is better: 0.5 means twice as fast as `eval`). Each column is one run of `tools/bench.sh` "
            "on that interpreter (`tools/bench_interpreters.sh` runs them all); the project is built with the "
            "compiler of the interpreter's own system and optimised with a profile of these workloads, as the "
            "wheels are (CMake option `BSE_PGO`).",
            "",
            table(runs),
            "",
            f"Run {', '.join(dates)}; one-minute load averages at the start of each run: {', '.join(loads)}. "
            "Raw figures: `bench/interpreters/*.json`.",
            "",
        ]
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runs", nargs="+", metavar="LABEL=RESULTS_JSON")
    parser.add_argument("--no-readme", action="store_true", help="leave README.md alone")
    arguments = parser.parse_args()
    runs = {}
    for run in arguments.runs:
        label, path = run.split("=", 1)
        runs[label] = json.loads(Path(path).read_text(encoding="utf-8"))
    text = section(runs)
    (BENCH_DIR / "interpreters.md").write_text(text.lstrip("\n"), encoding="utf-8")
    if not arguments.no_readme:
        replace_readme_section(README, text, MARKERS)


if __name__ == "__main__":
    main()
