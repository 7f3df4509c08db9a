"""The per-thread parse cache, observed through its behaviour: results follow
the names of each call, failures are never kept, emptying loses nothing."""

import subprocess
import sys
import textwrap
import threading

import pytest

from conftest import Raises, check, resident_bytes, resident_size_is_meaningful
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


@resident_size_is_meaningful
def test_long_texts_are_not_kept():
    # Each of these 200 KB texts makes a tree of some 2 MB: a long text
    # would take a large share of the cache's byte bound.
    before = resident_bytes()
    for serial in range(40):
        text = " + ".join(["1"] * 50_000) + f" + {serial}"
        assert fast_eval(text, {}) == 50_000 + serial
        assert fast_eval(text, {}) == 50_000 + serial
    assert resident_bytes() - before < 200 * 2**20


# ---------------------------------------------------------------- trees


# One row per node kind and per way a literal is kept in the tree.
TREE_TABLE = [
    ("7", {}, 7),
    ("-9223372036854775808", {}, -(2**63)),
    ("9223372036854775807", {}, 2**63 - 1),
    ("18446744073709551616", {}, 2**64),
    ("1" + "0" * 60, {}, 10**60),
    ("0x" + "f" * 40, {}, 16**40 - 1),
    ("1.5", {}, 1.5),
    ("-0.0", {}, -0.0),
    ("1e308 * 10", {}, float("inf")),
    ("True", {}, True),
    ("False", {}, False),
    ("None", {}, None),
    ("''", {}, ""),
    ("'short'", {}, "short"),
    ("'a text longer than sixteen bytes'", {}, "a text longer than sixteen bytes"),
    ("'tab\\there\\n\\'q\\0'", {}, "tab\there\n'q\0"),
    ("'\u00e9\u20ac\U0001f600' + '\u00e9'", {}, "\u00e9\u20ac\U0001f600\u00e9"),
    ("x", {"x": 3}, 3),
    ("a_name_longer_than_sixteen_bytes", {"a_name_longer_than_sixteen_bytes": 4}, 4),
    ("x + y * z - x // 2", {"x": 9, "y": 2, "z": 3}, 11),
    ("2 ** 3 ** 2", {}, 512),
    ("-x + ~x + +x", {"x": 5}, -6),
    ("not x", {"x": 0}, True),
    ("x and y or z", {"x": 1, "y": 0, "z": "z"}, "z"),
    ("x or y or z", {"x": 0, "y": "", "z": 2.5}, 2.5),
    ("x < 2", {"x": 1}, True),
    ("x >= 2", {"x": 1}, False),
    ("x in [1, 2]", {"x": 2}, True),
    ("x not in 'abc'", {"x": "d"}, True),
    ("1 if x else 2", {"x": ""}, 2),
    ("max(1, x, 3)", {"x": 7}, 7),
    ("len('abc')", {}, 3),
    ("abs(-x)", {"x": 2}, 2),
    ("[]", {}, []),
    ("[1, 'a', None, [2.5]]", {}, [1, "a", None, [2.5]]),
    ("()", {}, ()),
    ("(x,)", {"x": 1}, (1,)),
    ("(1, (2, 3))", {}, (1, (2, 3))),
    ("{}", {}, {}),
    ("{1: 'a', 1.0: 'b', 'k': [2], x: y}", {"x": 5, "y": 6}, {1: "b", "k": [2], 5: 6}),
    ("{1, 2, 1, 'a'}", {}, {1, 2, "a"}),
    ("unknown(1)", {}, Raises("FunctionNotDefined", "Function 'unknown' not defined, for expression 'unknown(1)'.")),
    ("a_function_name_of_many_bytes()", {}, Raises(
        "FunctionNotDefined",
        "Function 'a_function_name_of_many_bytes' not defined, for expression 'a_function_name_of_many_bytes()'.",
    )),
    ("[1, missing]", {}, Raises("NameNotDefined", "'missing' is not defined for expression '[1, missing]'")),
]


def _check_tree_table():
    for expr, names, expected in TREE_TABLE:
        check(expr, names, expected)


def test_cached_trees_give_what_fresh_ones_give():
    """Each text is parsed fresh, then found as the last text, then found in
    the map, and parsed fresh again once the cache has been emptied."""
    for expr, names, expected in TREE_TABLE:
        check(expr, names, expected)
        check(expr, names, expected)
    _check_tree_table()
    for serial in range(1100):
        fast_eval(f"{serial} - 1", {})
    _check_tree_table()


def _sum_of_ones(count):
    return "+".join(["1"] * count)


@pytest.mark.parametrize(
    "expr, names, expected",
    [
        (_sum_of_ones(500_000), {}, 500_000),
        ("len([" + "1," * 200_000 + "])", {}, 200_000),
        ("max(" + ", ".join(map(str, range(100_000))) + ")", {}, 99_999),
        ("len({" + ", ".join(f"{i % 1000}: -{i}" for i in range(2000)) + "})", {}, 1000),
        ("len({" + ", ".join(f"'k{i}': {i}" for i in range(2000)) + "})", {}, 2000),
        ("len('" + "\u00e9" * 100_000 + "')", {}, 100_000),
        (" + ".join(f"a{i}" for i in range(20_000)), {f"a{i}": i for i in range(20_000)}, sum(range(20_000))),
        ("[" * 1999 + "x" + "]" * 1999, {"x": 1}, None),
        ("(" * 1999 + "x" + ")" * 1999, {"x": 1}, 1),
        ("1 if x else " * 1999 + "2", {"x": 0}, 2),
        ("len([" + "(1, 2)," * 30_000 + "])", {}, 30_000),
    ],
    ids=lambda value: repr(value)[:30],
)
def test_long_and_deep_texts_parse_the_same_every_time(expr, names, expected):
    for _ in range(2):
        result = fast_eval(expr, names)
        if expected is None:
            depth = 0
            while isinstance(result, list):
                result = result[0]
                depth += 1
            assert (depth, result) == (1999, 1)
        else:
            assert result == expected


# ---------------------------------------------------------------- memory held


# A child process, so that its resident size is its own: `peak` is the
# most it held while texts of about 64 KiB were each evaluated once, and
# `emptied` what is left once the threads have ended and short texts have
# emptied the main thread's cache; in megabytes over the resident size after
# a first round of the same.
_HELD_PROGRAM = textwrap.dedent(
    """
    import sys, threading
    from bron_simpleeval import fast_eval

    def status_mb(field):
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024

    def long_text(kind, serial):
        if kind == "sum":
            return "1+" * 32000 + str(serial)
        return "[" + "1," * 20000 + str(serial) + "]"

    def evaluate(kind, first, count):
        for serial in range(first, first + count):
            fast_eval(long_text(kind, serial), {})

    def empty_the_cache():
        for serial in range(1025):
            fast_eval(f"{serial} - 2", {})

    kind, count, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    evaluate(kind, -40, 40)
    empty_the_cache()
    start = status_mb("VmRSS")
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")  # the peak starts again from here
    workers = [threading.Thread(target=evaluate, args=(kind, t * count, count)) for t in range(threads)]
    for worker in workers:
        worker.start()
    evaluate(kind, -count, count)
    for worker in workers:
        worker.join()
    peak = status_mb("VmHWM") - start
    empty_the_cache()
    print(round(peak), round(status_mb("VmRSS") - start))
    """
)


def _peak_and_emptied(kind, count, threads=0):
    done = subprocess.run(
        [sys.executable, "-c", _HELD_PROGRAM, kind, str(count), str(threads)],
        capture_output=True, text=True, check=True,
    )
    peak, emptied = map(int, done.stdout.split())
    return peak, emptied


# Kept whole, these trees would take 160 MB (sums) or 90 MB (lists) per
# thread; the cache of each thread holds at most 32 MB.
@resident_size_is_meaningful
@pytest.mark.parametrize("kind, count", [("sum", 150), ("list", 200)])
def test_the_cache_is_emptied_at_its_byte_bound(kind, count):
    peak, emptied = _peak_and_emptied(kind, count)
    assert peak < 48, "the cache held this many MB"
    assert emptied < 16, "this many MB stayed resident after the cache was emptied"


@resident_size_is_meaningful
def test_each_thread_keeps_within_the_bound_and_gives_memory_back():
    peak, emptied = _peak_and_emptied("sum", 150, threads=2)
    assert peak < 128, "three caches held this many MB"
    # Threads leave glibc arenas behind whose trimmed size varies from run to
    # run (16 to 35 MB seen); the promise is that memory comes back within
    # 50 MB, where caches kept whole would hold 160 MB each.
    assert emptied < 50, "this many MB stayed resident after the threads ended and the cache was emptied"


_MANY_THREADS_PROGRAM = textwrap.dedent(
    """
    import threading
    from bron_simpleeval import fast_eval

    def resident_mb():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) / 1024 for line in status if line.startswith("VmRSS:"))

    THREADS, TEXTS = 48, 20
    alive = threading.Barrier(THREADS + 1)

    def evaluate(first):
        for serial in range(first, first + TEXTS):
            assert fast_eval("1+" * 32000 + str(serial), {}) == 32000 + serial
        alive.wait()
        alive.wait()

    start = resident_mb()
    workers = [threading.Thread(target=evaluate, args=(t * TEXTS,)) for t in range(THREADS)]
    for worker in workers:
        worker.start()
    alive.wait()
    while_alive = resident_mb() - start
    alive.wait()
    for worker in workers:
        worker.join()
    print(round(while_alive), round(resident_mb() - start))
    """
)


# Kept whole by each thread, these trees would take some 1.5 GB; the caches
# of all threads together hold at most 64 MB, and long texts' lists come
# from the system and go back to it.
@resident_size_is_meaningful
def test_the_caches_of_many_threads_stay_within_one_bound():
    done = subprocess.run([sys.executable, "-c", _MANY_THREADS_PROGRAM], capture_output=True, text=True, check=True)
    while_alive, after = map(int, done.stdout.split())
    assert while_alive < 120, "this many MB were resident while the threads were alive"
    assert after < 40, "this many MB stayed resident after the threads ended"
