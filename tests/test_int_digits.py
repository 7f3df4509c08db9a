"""Ints in and out: values at the edges of the interpreter's 30-bit digits and of 64-bit limbs,
read from `names` and written back as results, alone and after arithmetic."""

import pytest

from bron_simpleeval import fast_eval
from conftest import same_value


class IntSubclass(int):
    def __index__(self):  # never called: the int's own digits are read
        raise AssertionError("__index__ called")

    def __abs__(self):
        raise AssertionError("__abs__ called")


# Bit counts where a run of digits or of limbs starts or ends: one digit (30),
# the 64- and 128-bit tiers, and 960 bits, where 32 digits fill 15 limbs
# exactly; with values one below, at and one above each power of two.
BOUNDARY_BITS = [29, 30, 31, 59, 60, 61, 63, 64, 65, 89, 90, 120, 126, 127, 128, 129, 150, 192, 193, 959, 960, 961, 1920]

MAGNITUDES = sorted(
    {0, 1, 2**30 - 1, 2**30, 2**60, 10**1000, 3**20000, int("5" * 700), (2**960 - 1) // 3}
    | {2**bits + step for bits in BOUNDARY_BITS for step in (-1, 0, 1)}
)
EDGE_INTS = sorted({sign * magnitude for magnitude in MAGNITUDES for sign in (1, -1)})


@pytest.mark.parametrize("value", EDGE_INTS, ids=lambda value: f"{'-' if value < 0 else ''}b{value.bit_length()}")
@pytest.mark.parametrize("expr", ["x", "x * 1", "x + 0", "-x", "x * x"])
def test_edge_ints_round_trip(expr, value):
    assert same_value(fast_eval(expr, {"x": value}), eval(expr, {"x": value}))


@pytest.mark.parametrize("value", [2**64, -(2**64) - 1, 2**127, -(2**127), 10**1000, -(10**1000)])
def test_int_subclasses_are_read_by_their_digits(value):
    assert same_value(fast_eval("x * 1", {"x": IntSubclass(value)}), value)
    assert same_value(fast_eval("x", {"x": IntSubclass(value)}), value)


def test_product_of_two_wide_names():
    p, q = 7**1183, -(3**2095)
    assert same_value(fast_eval("p * q", {"p": p, "q": q}), p * q)
