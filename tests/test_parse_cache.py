"""The per-thread parse cache, observed through its behaviour: results follow
the names of each call, failures are never kept, emptying loses nothing."""

import os
import threading

import pytest

from conftest import Raises, check
from bron_simpleeval import fast_eval

EMPTY = Raises("InvalidExpression", "Sorry, cannot evaluate empty string")


@pytest.mark.parametrize("expr", ["", " ", "\t\n\r \x0b\x0c", "\u3000", "\x85\u00a0\u1680\u2028\u2029\u202f\u205f"])
def test_blank_text_is_refused_every_time(expr):
    for _ in range(2):
        check(expr, {}, EMPTY)


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("\x1c", Raises("InvalidExpression", "Sorry, unexpected character '\x1c'")),
        ("\u200b", Raises("InvalidExpression", "Sorry, unexpected character '\u200b'")),
    ],
)
def test_invisible_but_not_blank(expr, expected):
    check(expr, {}, expected)


def test_results_follow_the_names_of_each_call():
    for x in (1, 5, "a", 2**100, None):
        check("x", {"x": x}, x)
    check("[x, y]", {"x": 1, "y": 2}, [1, 2])
    check("[x, y]", {"x": 3, "y": 4}, [3, 4])


def test_a_missing_name_does_not_stick():
    check("later", {}, Raises("NameNotDefined", "'later' is not defined for expression 'later'"))
    check("later", {"later": 7}, 7)


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("1 +", Raises("InvalidExpression", "Sorry, unexpected end of expression")),
        ("x.y", Raises("FeatureNotAvailable", "Sorry, attribute access is not available in this evaluator")),
        ("(" * 3000, Raises("InvalidExpression", "Sorry, the expression is too deeply nested")),
    ],
)
def test_failing_text_fails_the_same_way_every_time(expr, expected):
    for names in ({}, {"x": 1}, {}):
        check(expr, names, expected)


def test_texts_differing_in_white_space_are_separate_and_equal():
    variants = ["1 + 2", " 1 + 2", "1 + 2 ", "1+2", "1\u00a0+\u30002", "\t1 + 2\n"]
    for _ in range(2):
        for text in variants:
            check(text, {}, 3)
    check("  1 2", {}, Raises("InvalidExpression", "Sorry, unexpected trailing tokens in expression '  1 2'"))
    check("1 2", {}, Raises("InvalidExpression", "Sorry, unexpected trailing tokens in expression '1 2'"))


def test_emptying_a_full_cache_loses_nothing():
    texts = [f"{i} + x" for i in range(2600)]
    for round_number in range(2):
        for i, text in enumerate(texts):
            assert fast_eval(text, {"x": round_number}) == i + round_number


def test_one_text_among_many_keeps_its_own_result():
    for i in range(3000):
        assert fast_eval("[k, 'k']", {"k": i}) == [i, "k"]
        assert fast_eval(f"{i} * 2", {}) == i * 2


def test_threads_keep_their_own_caches():
    failures = []

    def work(offset):
        for i in range(1500):
            text = f"{i % 700} + x"
            if fast_eval(text, {"x": offset}) != i % 700 + offset:
                failures.append((offset, text))

    threads = [threading.Thread(target=work, args=(offset,)) for offset in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def _resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_long_texts_are_not_kept():
    # Each of these trees takes some 20 MB; cached, forty of them would hold
    # most of a gigabyte for the rest of the thread's life.
    before = _resident_bytes()
    for serial in range(40):
        text = " + ".join(["1"] * 50_000) + f" + {serial}"
        assert fast_eval(text, {}) == 50_000 + serial
        assert fast_eval(text, {}) == 50_000 + serial
    assert _resident_bytes() - before < 200 * 2**20
