"""The training run of a profile-guided build (CMake option BSE_PGO): the
benchmark's workloads through fast_eval, an Expression and an Evaluator,
run by the modules of an instrumented build, whose counts then steer the
optimised build. Invoked by CMake:

    PYTHON tools/pgo_training.py INSTRUMENTED_BUILD_DIR

Every call's outcome is ignored, errors included (an interpreter without
simpleeval, which errors import, still trains every other path).
"""

from __future__ import annotations

import shutil
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CALLS = 4000  # per workload and entry: enough for the counts to settle
NEW_TEXTS = 1000

# What the Evaluator runs beyond fast_eval's language.
ORDER = {"items": [{"sku": "A-100", "price": 19.99, "tags": ["sale"]}, {"sku": "B-2", "price": 5.25}], "qty": 3}
EVALUATOR_RULES = [
    ("order['items'][0]['price'] * order['qty']", {"order": ORDER}),
    ("'sale' in order['items'][0]['tags'] and 1 <= order['qty'] < 10", {"order": ORDER}),
    ("shipping(weight) < 10 and weight > 0", {"weight": 4.2}),
    ("missing + 1", {}),
]


def shipping(weight: float) -> float:
    return 4.5 + weight * 0.8


def staged_package(build: Path, scratch: Path) -> Path:
    """The package's Python files and the build's two modules, importable
    from the folder returned."""
    package = scratch / "bron_simpleeval"
    package.mkdir()
    for source in (ROOT / "python" / "bron_simpleeval").glob("*.py"):
        shutil.copy(source, package)
    for module in ("_bron_simpleeval", "_bron_evaluator"):
        (built,) = build.glob(f"{module}*.so")
        shutil.copy(built, package)
    return scratch


def each(call, items) -> None:
    for item in items:
        try:
            call(item)
        except Exception:
            pass


def repeat(call, times: int = CALLS) -> None:
    each(lambda _: call(), range(times))


def train() -> None:
    sys.path.insert(0, str(ROOT / "bench"))
    from workloads import SUITE

    from bron_simpleeval import Evaluator, fast_eval

    evaluator = Evaluator({"shipping": shipping})
    for workload in SUITE:
        names = dict(workload.names)
        if workload.fresh_text_every_call:
            if workload.in_memory_mix:
                texts = [workload.make_text(serial) for serial in range(1, NEW_TEXTS + 1)]
                each(lambda text: fast_eval(text, names), texts)
                each(evaluator.compile, texts)
            continue
        text = workload.expression
        repeat(lambda: fast_eval(text, names))
        repeat(lambda: evaluator.evaluate(text, names))
        try:
            rule = evaluator.compile(text)
        except Exception:
            continue
        repeat(lambda: rule.evaluate(names))
    for text, names in EVALUATOR_RULES:
        repeat(lambda: evaluator.evaluate(text, names))


def main() -> None:
    with tempfile.TemporaryDirectory() as scratch:
        sys.path.insert(0, str(staged_package(Path(sys.argv[1]), Path(scratch))))
        train()


if __name__ == "__main__":
    main()
