"""Texts built by repetition, and the character counts that len() reads."""

import pytest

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
