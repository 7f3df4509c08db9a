"""Shared helpers: every test goes through the public fast_eval."""

import math
import operator
import os
import resource
import sys
from pathlib import Path

import pytest
import simpleeval
from hypothesis import settings, strategies as st

from bron_simpleeval import fast_eval

# Under emulation (the aarch64 wheel's tests, tools/wheel.sh), some 50 to 100
# times slower than native, an example can miss a deadline set for native
# speed without anything being wrong: that run selects this profile.
settings.register_profile("emulated", deadline=None)

# The tree the tests came in: the source tree, or the copy of its tests/ and
# fuzz/ from which tools/wheel.sh tests an installed wheel.
SOURCE_ROOT = Path(__file__).resolve().parent.parent


@pytest.fixture(scope="session")
def source_root():
    """Where tests find the files they read (tests/data, fuzz/)."""
    return SOURCE_ROOT


# The exception classes fast_eval raises for refused and failed expressions.
SIMPLEEVAL_ERRORS = (
    simpleeval.NameNotDefined,
    simpleeval.FunctionNotDefined,
    simpleeval.FeatureNotAvailable,
    simpleeval.NumberTooHigh,
    simpleeval.IterableTooLong,
    simpleeval.InvalidExpression,
)
ERROR_CLASSES = {cls.__name__: cls for cls in SIMPLEEVAL_ERRORS}

# Integers at the edges of the 64-bit and 128-bit tiers and past them: each
# is held by the narrowest tier that fits it when it comes from names.
WIDTH_EDGES = [
    0, 1, -1, 2, -2, 3,
    2**63 - 1, 2**63, -(2**63), -(2**63) - 1,
    2**64, -(2**64), 2**127 - 1, 2**127, -(2**127), -(2**127) - 1, 2**128, -(2**128), 2**200, -(2**200),
]


def integers_near_edges():
    """Integers at and next to the tier edges, and of every size."""
    return st.one_of(
        st.sampled_from(WIDTH_EDGES),
        st.builds(operator.add, st.sampled_from(WIDTH_EDGES), st.integers(-3, 3)),
        st.integers(-(2**64), 2**64),
        st.integers(-(2**140), 2**140),
        st.integers(-(2**300), 2**300),
        st.integers(),
    )


def under_address_sanitizer():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


def frames_are_optimised():
    """Whether the extension's frames are as small as an optimised build
    makes them, which the depths promised on small stacks are measured with:
    AddressSanitizer's are several times larger, and so are an unoptimised
    build's (tools/check.sh clang-nesting sets BSE_UNOPTIMISED_BUILD for one)."""
    return not under_address_sanitizer() and not os.environ.get("BSE_UNOPTIMISED_BUILD")


# AddressSanitizer keeps freed memory in quarantine: resident sizes say nothing.
resident_size_is_meaningful = pytest.mark.skipif(under_address_sanitizer(), reason="AddressSanitizer's quarantine")


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


def getrefcount_argument():
    """What sys.getrefcount counts for its own argument when given a local:
    1 on CPython 3.12 and 3.13; 0 from 3.14 on, where a call borrows the
    local's reference instead of taking one."""
    held = object()  # held by this local alone
    return sys.getrefcount(held) - 1


GETREFCOUNT_ARGUMENT = getrefcount_argument()


def too_high(text):
    return Raises("NumberTooHigh", f"Sorry! I don't want to evaluate {text}")


# The start of a child program that limits its own address space above what
# the interpreter already maps (resource.setrlimit(RLIMIT_AS, ...)).
VIRTUAL_SIZE_SOURCE = """
def virtual_size():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
"""


def raises_exactly(expr, names, cls, message):
    """fast_eval raises exactly `cls` (not a subclass) with `message` as str()."""
    with pytest.raises(BaseException) as caught:
        fast_eval(expr, names)
    assert type(caught.value) is cls, f"{type(caught.value).__name__}: {caught.value}"
    assert str(caught.value) == message
    return caught.value


def same_value(actual, expected):
    """Equality that also checks types all the way down (dict keys too), NaN
    and -0.0; dicts in the same order. It walks without recursion, so that
    results nested as deep as the parser allows compare on any stack."""
    pending = [(actual, expected)]
    while pending:
        a, b = pending.pop()
        if type(a) is not type(b):
            return False
        if isinstance(a, float):
            if not (math.isnan(a) and math.isnan(b)) and (a != b or math.copysign(1, a) != math.copysign(1, b)):
                return False
        elif isinstance(a, (list, tuple)):
            if len(a) != len(b):
                return False
            pending.extend(zip(a, b))
        elif isinstance(a, dict):
            if len(a) != len(b):
                return False
            pending.extend(zip(a, b))
            pending.extend(zip(a.values(), b.values()))
        elif isinstance(a, (set, frozenset)) and len(a) == len(b) == 1:
            pending.append((next(iter(a)), next(iter(b))))  # a deep element compares here without recursion
        elif a != b:
            return False
    return True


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
