"""The nesting limit: every construct below, at and beyond it, on the main
thread and on threads; and every construct on small stacks in a child
process, where an overflow would end only the child."""

import pathlib
import threading

import pytest

import simpleeval

from conftest import Raises, check, frames_are_optimised
from deep_nesting import (
    ACCEPTED_EVERYWHERE,
    CONSTRUCTS,
    DEEPEST,
    NAMES,
    NESTING_CASES,
    REFUSAL,
    case_id,
    run_child,
)


def in_thread(work):
    """Runs `work` in a new thread with the default stack; returns its
    result or raises what it raised."""
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        except BaseException as error:  # handed to the calling thread
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


@pytest.mark.parametrize("text, expected", NESTING_CASES, ids=[case_id(text) for text, _ in NESTING_CASES])
def test_nesting_on_the_main_thread_and_in_a_thread(text, expected):
    refusal_allowed = not frames_are_optimised() and (text, expected) not in ACCEPTED_EVERYWHERE
    check_row(text, expected, refusal_allowed)
    in_thread(lambda: check_row(text, expected, refusal_allowed))


def check_row(text, expected, refusal_allowed):
    """The row's outcome; where frames are several times larger than an
    optimised build's, the refusal as too deeply nested instead of a value."""
    if not refusal_allowed or isinstance(expected, Raises):
        return check(text, NAMES, expected)
    try:
        check(text, NAMES, expected)
    except simpleeval.InvalidExpression:
        check(text, NAMES, REFUSAL)


# ---------------------------------------------------------------- small stacks

KiB = 1 << 10
MAIN_512_KiB = 0  # the main thread under `ulimit -s 512`
EVALUATES, REFUSED, EITHER = "evaluates", "refused", "evaluates or refused"

# What every construct of deep_nesting.CONSTRUCTS does at a depth on a stack:
# it evaluates to its value, it is refused as too deeply nested, or (where
# the room depends on the construct) either. Nothing crashes.
NESTING_ON_STACKS = [
    (256 * KiB, 100, EVALUATES),
    (256 * KiB, 400, EITHER),
    (256 * KiB, 1999, EITHER),
    (256 * KiB, 2001, REFUSED),
    (256 * KiB, 100_000, REFUSED),
    (512 * KiB, 200, EVALUATES),
    (512 * KiB, 1999, EITHER),
    (512 * KiB, 100_000, REFUSED),
    (1024 * KiB, 500, EVALUATES),
    (1024 * KiB, 1999, EITHER),
    (1024 * KiB, 100_000, REFUSED),
    (8192 * KiB, 1999, EVALUATES),
    (8192 * KiB, 2001, REFUSED),
    (8192 * KiB, 100_000, REFUSED),
    (MAIN_512_KiB, 200, EVALUATES),
    (MAIN_512_KiB, 1999, EITHER),
    (MAIN_512_KiB, 100_000, REFUSED),
]


# The least depth every construct reaches on each stack. The child finds the
# deepest depth accepted by bisection, which also runs every construct with
# as little stack left as the guard allows.
LEAST_DEEPEST = {256 * KiB: 100, 512 * KiB: 200, 1024 * KiB: 500, 8192 * KiB: 1999, MAIN_512_KiB: 200}


def expected_outcomes(stack):
    expected = {(name, DEEPEST): min(LEAST_DEEPEST[stack], c.deepest) for name, c in CONSTRUCTS.items()}
    for row_stack, depth, outcome in NESTING_ON_STACKS:
        for name, construct in CONSTRUCTS.items():
            if row_stack == stack and (depth <= construct.deepest or outcome == REFUSED):
                expected[(name, depth)] = outcome
    return expected


def matches(outcome, expected):
    # Instrumented and unoptimised frames are several times larger: there the
    # depths promised on small stacks are not, and only the absence of a
    # crash and of a wrong value is checked.
    promised = frames_are_optimised()
    if isinstance(expected, int):
        return outcome.startswith("deepest ") and (int(outcome.split()[1]) >= expected or not promised)
    if expected == EVALUATES and not promised:
        expected = EITHER
    return outcome == expected or (expected == EITHER and outcome in (EVALUATES, REFUSED))


@pytest.mark.parametrize("stack", sorted({row[0] for row in NESTING_ON_STACKS}), ids=lambda s: f"{s // KiB}KiB" if s else "main512KiB")
def test_every_construct_on_small_stacks_evaluates_or_is_refused(stack):
    expected = expected_outcomes(stack)
    outcomes = run_child(stack, list(expected), pathlib.Path(__file__).parent)
    child_failure = outcomes.pop("child", None)
    assert child_failure is None
    wrong = {case: (outcomes.get(case), want) for case, want in expected.items() if not matches(outcomes.get(case, "missing"), want)}
    assert wrong == {}
