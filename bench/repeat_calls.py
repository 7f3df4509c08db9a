"""Calls fast_eval on one workload of the suite many times, and nothing else:
a driver for profilers.

    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='bse::fast_eval*' \
        python bench/repeat_calls.py arithmetic 20000
"""

from __future__ import annotations

import argparse

from bron_simpleeval import fast_eval
from workloads import SUITE, FreshTexts


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("workload", choices=[w.key for w in SUITE])
    parser.add_argument("calls", type=int)
    arguments = parser.parse_args()
    workload = next(w for w in SUITE if w.key == arguments.workload)
    if workload.fresh_text_every_call:
        texts = FreshTexts().take(arguments.calls, workload.make_text)
    else:
        texts = [workload.expression] * arguments.calls
    names = workload.names
    for text in texts:
        try:
            fast_eval(text, names)
        except Exception:  # noqa: BLE001 - the error path is a workload too
            pass


if __name__ == "__main__":
    main()
