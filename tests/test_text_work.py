"""Texts built by repetition, the character counts that len() reads, membership of
texts, and long decimal numbers read by float()."""

import math
from decimal import Decimal, localcontext
from fractions import Fraction

import pytest
from hypothesis import given, strategies as st

from bron_simpleeval import fast_eval

UNITS = ["a", "ab", "é", "a€𝄞", "x" * 23, "x" * 24, "€" * 40, "line\nbreak "]
# Counts around the inline size and the doubling steps, and up to the limit.
COUNTS = [1, 2, 3, 5, 7, 8, 9, 31, 33, 1000, 1001]


@pytest.mark.parametrize("unit", UNITS)
@pytest.mark.parametrize("count", COUNTS)
def test_repetition_and_its_length_equal_pythons(unit, count):
    expected = unit * count
    if len(expected) > 100_000:
        pytest.skip("beyond the text limit")
    names = {"u": unit, "n": count}
    assert fast_eval("u * n", names) == expected
    assert fast_eval("n * u", names) == expected
    assert fast_eval("len(u * n)", names) == len(expected)
    assert fast_eval("len(u * n + u)", names) == len(expected) + len(unit)


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("len('é' * 100000)", 100000),
        ("len('ab' * 50000)", 100000),
        ("len('€' * 99999 + '€')", 100000),
        ("sum([len('a' * 99999), len('é' * 99999), len('a€' * 49999)])", 99999 * 2 + 99998),
    ],
)
def test_repetitions_up_to_the_limit(expr, expected):
    assert fast_eval(expr, {}) == expected


@pytest.mark.parametrize("text", ["plain ascii " * 500, "ünïcödé " * 500, "𝄞" * 3000])
def test_a_long_name_text_counts_the_same_at_every_mention(text):
    uses = " + ".join(["len(a)"] * 50)
    assert fast_eval(uses, {"a": text}) == 50 * len(text)
    assert fast_eval("[len(a), len(a + a), len(a * 2), a == a * 1]", {"a": text}) == [
        len(text), 2 * len(text), 2 * len(text), True]

# Few distinct characters, of one to four bytes, so that partial matches
# and shared lead and continuation bytes are common.
SMALL_ALPHABET = st.text(alphabet="aé€𝄞ü\u00c3", max_size=40)


@given(SMALL_ALPHABET, SMALL_ALPHABET, st.integers(0, 300))
def test_membership_of_texts_equals_pythons(needle, unit, repeats):
    haystack = unit * repeats
    names = {"n": needle, "h": haystack}
    assert fast_eval("n in h", names) is (needle in haystack)
    assert fast_eval("n not in h", names) is (needle not in haystack)


@pytest.mark.parametrize(
    "needle, haystack",
    [
        ("", ""), ("", "abc"), ("a", ""), ("abc", "ab"), ("abc", "abc"),
        ("ü", "é" * 5000 + "ü"), ("ü", "é" * 5000), ("éü", "é" * 5000 + "ü"),
        ("aab", "a" * 5000 + "b"), ("a" * 300 + "b", "a" * 5000 + "b"), ("a" * 300 + "b", "a" * 5000),
        ("ab" * 200 + "c", "ab" * 5000 + "c"), ("€", "\u20ac"), ("\u00c3", "é"), ("𝄞", "𝄞" * 3),
        ("ba", "a" * 5000 + "b"),
    ],
    ids=lambda text: repr(text[:12]),
)
def test_membership_of_texts_at_the_edges(needle, haystack):
    assert fast_eval("n in h", {"n": needle, "h": haystack}) is (needle in haystack)
    assert fast_eval("n + '' in h + ''", {"n": needle, "h": haystack}) is (needle in haystack)


def exact_decimal(value):
    """The exact decimal expansion of a Fraction whose denominator is a power of two."""
    written = format(Decimal(value.numerator) / Decimal(value.denominator), "f")
    return written if "." in written else written + ".0"


def midpoint_after(x):
    return (Fraction(x) + Fraction(math.nextafter(x, math.inf))) / 2


LONG_NUMBER_DOUBLES = [5e-324, 2.2250738585072014e-308, 2.225073858507201e-308, 1.0, 0.1, 9007199254740993.0,
                       1.7976931348623155e308, 123456.789e-300, 2.0**-1070 * 3]


@pytest.mark.parametrize("x", LONG_NUMBER_DOUBLES)
@pytest.mark.parametrize("tail", ["", "0" * 900, "0" * 900 + "1", "9" * 900])
def test_long_numbers_near_a_midpoint_round_as_python_does(x, tail):
    # A midpoint between two doubles written out exactly, then just above it.
    with localcontext() as context:
        context.prec = 2000
        text = exact_decimal(midpoint_after(x)) + tail
    for written in (text, text + "e0", "0" * 500 + text, text.replace(".", "") + "e-" + str(len(text.split(".")[1]))):
        assert fast_eval("float(t)", {"t": written}) == float(written), written[:30]


@given(st.text(alphabet="0123456789", min_size=1, max_size=1500), st.text(alphabet="0123456789", max_size=1500),
       st.integers(-400, 400))
def test_long_numbers_equal_pythons_float(integer_part, fraction, exponent):
    text = f"{integer_part}.{fraction}e{exponent}"
    assert fast_eval("float(t)", {"t": text}) == float(text)
