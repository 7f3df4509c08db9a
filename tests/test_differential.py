"""fast_eval against Python's eval on random expressions in the part of the
language whose meaning is Python's: values and types equal, failure for
failure. tools/differential.py runs the same comparison at length."""

import pytest

from python_agreement import describe, run

SEEDS = [1, 2, 3, 4]
EXPRESSIONS_PER_SEED = 500


@pytest.mark.parametrize("seed", SEEDS)
def test_agrees_with_python(seed):
    tally = run(seed, EXPRESSIONS_PER_SEED)
    assert not tally.mismatches, describe(tally.mismatches)
    # The guard must leave most expressions to compare, else the run says little.
    assert tally.compared > tally.outside
