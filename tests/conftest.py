"""Shared helpers: every test goes through the public fast_eval."""

import math
from pathlib import Path

import pytest
import simpleeval

from bron_simpleeval import fast_eval

# The tree the tests came in: the source tree, or the copy of its tests/ and
# fuzz/ from which tools/wheel.sh tests an installed wheel.
SOURCE_ROOT = Path(__file__).resolve().parent.parent


@pytest.fixture(scope="session")
def source_root():
    """Where tests find the files they read (tests/data, fuzz/)."""
    return SOURCE_ROOT


ERROR_CLASSES = {
    cls.__name__: cls
    for cls in (
        simpleeval.NameNotDefined,
        simpleeval.FunctionNotDefined,
        simpleeval.FeatureNotAvailable,
        simpleeval.NumberTooHigh,
        simpleeval.IterableTooLong,
        simpleeval.InvalidExpression,
    )
}


def raises_exactly(expr, names, cls, message):
    """fast_eval raises exactly `cls` (not a subclass) with `message` as str()."""
    with pytest.raises(BaseException) as caught:
        fast_eval(expr, names)
    assert type(caught.value) is cls, f"{type(caught.value).__name__}: {caught.value}"
    assert str(caught.value) == message
    return caught.value


def same_value(actual, expected):
    """Equality that also checks types all the way down, and NaN and -0.0."""
    if type(actual) is not type(expected):
        return False
    if isinstance(actual, float):
        if math.isnan(expected):
            return math.isnan(actual)
        return actual == expected and math.copysign(1, actual) == math.copysign(1, expected)
    if isinstance(actual, (list, tuple)):
        return len(actual) == len(expected) and all(map(same_value, actual, expected))
    if isinstance(actual, dict):
        return list(actual) == list(expected) and all(
            same_value(actual[k], expected[k]) for k in actual
        )
    return actual == expected


def check(expr, names, expected):
    """A table row: an expected value, or an (exception class name, message) pair."""
    if isinstance(expected, Raises):
        raises_exactly(expr, names, expected.cls, expected.message)
    else:
        result = fast_eval(expr, names)
        assert same_value(result, expected), f"{expr!r} gave {result!r}, expected {expected!r}"


class Raises:
    """An expected failure in a table: Raises('InvalidExpression', 'Sorry, ...')."""

    def __init__(self, cls, message):
        self.cls = ERROR_CLASSES.get(cls, cls) if isinstance(cls, str) else cls
        self.message = message

    def __repr__(self):
        return f"Raises({self.cls.__name__}, {self.message!r})"
