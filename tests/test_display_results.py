"""Displays that are the whole result: the same objects, errors and calls as any other result."""

import builtins
import contextlib
import gc
import subprocess
import sys
import textwrap

import pytest
import simpleeval
from hypothesis import given, settings, strategies as st

from bron_simpleeval import fast_eval
from conftest import GETREFCOUNT_ARGUMENT, same_value

NAMES = {"a": 3, "b": 4, "s": "widget", "f": 2.5, "big": 2**200, "long": "x" * 40}


def nested_lists(depth):
    return "[" * depth + "a" + "]" * depth


@pytest.mark.parametrize(
    "expr",
    [
        "[a, b, (a, b), {'k': a}]",
        "{'id': a, 'name': s, 'total': a + b, 'ok': a < b}",
        "[]",
        "()",
        "{}",
        "(a,)",
        "[None, True, -0.0, f, 'é', big, -big, 2 ** 70]",
        "{'a': [1, (2, {'b': {'c': (s, long)}})]}",  # deeper than the levels built here
        nested_lists(12),
        "[" + ", ".join(["a"] * 40) + "]",  # more parts than are built here
        "[" + ", ".join(["[]", "(a,)"] * 40) + "]",  # more children than are built here
        "[" + ", ".join(["[]", "(a,)"] * 15) + "]",
        "{'k': {1, 1.0, b}, 'l': {a: b, 3: 5}, 'm': {'x': 1, 'y': 2}}",
        "{'a': 1, 'a': 2, 'b': 3}",  # a repeated key keeps its place and takes the later value
        "{'a': 1, 'b': 2, 'c': 3, 'd': 4, 'e': 5, 'f': 6, 'g': 7, 'h': 8, 'i': 9}",
        "{s: 1, 'widget': 2}",
        "{'p': a, 'q': {'r': (a, s), 'u': {'v': b}}, 't': [b, 'x'], 'w': {}}",  # keys after a nested dict
        "{'" + "k" * 70 + "': {'short': a}, 'after': b}",  # a long key, its dict made by inserting
        "{'short': {'" + "k" * 70 + "': a, 'k': s}, 'after': [b]}",
        "[a if a > b else s, (a > 1) + b, len(s), min(f, a), str(big)]",
        "['x', 'é', 1, 2.5, None, False, 170141183460469231731687303715884105727, '" + "y" * 70 + "']",
        "('k', ('k', ['k']), {'k': 'k'})",
        # literals standing alone, kept as objects where short
        "1", "-1", "True", "None", "2.5", "'é'", "170141183460469231731687303715884105727",
        "'" + "y" * 70 + "'", str(2**150), "(((7)))",
    ],
)
def test_display_results_equal_the_interpreters(expr):
    for _ in range(2):  # parsed, then from the cache
        assert same_value(fast_eval(expr, NAMES), eval(expr, {}, NAMES))


NUMBER_WORDS = ["one", "two", "three", "four", "five", "six", "seven", "eight"]


def text_keyed(count, last_value=None):
    values = [str(serial + 1) for serial in range(count)]
    if last_value:
        values[-1] = last_value
    return "{" + ", ".join(f"'{word}': {value}" for word, value in zip(NUMBER_WORDS, values)) + "}"


# A dict of 6 to 8 distinct text keys is copied from a pattern whose table
# has grown past the 5 entries of the smallest one; 9 keys are left to the walk.
@pytest.mark.parametrize(
    "expr",
    [
        text_keyed(5),
        text_keyed(6),
        text_keyed(7),
        text_keyed(8),
        "[" + text_keyed(6) + "]",
        "[" + text_keyed(8) + ", " + text_keyed(6) + "]",
        text_keyed(6, last_value="x"),
        text_keyed(8, last_value="x"),
        "{'a': " + text_keyed(6) + ", 'h': 7}",
        "{'a': " + text_keyed(7, last_value="x") + ", 'h': " + text_keyed(6) + "}",
    ],
)
def test_dicts_of_six_to_eight_text_keys(expr):
    names = {**NAMES, "x": "widget"}
    for _ in range(2):  # the pattern made, then copied again
        assert same_value(fast_eval(expr, names), eval(expr, {}, names))


@pytest.mark.parametrize(
    "expr",
    ["{'a': a, 'b': s}", "{'a': [a], 'b': 1}", "{'a': {'b': 1}}", "{'a': (a, b)}", "{'a': 1, 'b': {'c': [s]}}"],
)
def test_dict_results_are_new_dicts_tracked_as_the_interpreters(expr):
    first = fast_eval(expr, NAMES)
    first["a"] = "changed"
    first["added"] = 1
    second = fast_eval(expr, NAMES)
    expected = eval(expr, {}, NAMES)
    assert second is not first and same_value(second, expected)
    assert gc.is_tracked(second) == gc.is_tracked(expected)
    second.clear()
    assert fast_eval(expr, NAMES) == expected


class IntSubclass(int):
    pass


class StrSubclass(str):
    pass


class FloatSubclass(float):
    pass


# Values that are already what converting them would make, given as they are.
AS_THEY_ARE = ["".join(["wid", "get"]), 2.5, float("nan"), True, None, 7]
# (value, what it becomes): wider ints are remade, subclasses become their base type.
REMADE = [(-(2**62), -(2**62)), (2**100, 2**100), (-(2**200), -(2**200))]
REMADE += [(IntSubclass(5), 5), (FloatSubclass(1.5), 1.5), (StrSubclass("sub"), "sub")]


@pytest.mark.parametrize("value, becomes", [(value, value) for value in AS_THEY_ARE] + REMADE, ids=repr)
@pytest.mark.parametrize("expr", ["x", "[x]", "(a, x)", "{'k': x, 'l': [x, s]}", "[x + x if 0 else x]"])
def test_names_in_a_result_are_equal_objects_of_their_base_type(expr, value, becomes):
    names = {**NAMES, "x": value}
    expected = eval(expr, {}, {**names, "x": becomes})
    for _ in range(2):  # parsed, then from the cache
        assert same_value(fast_eval(expr, names), expected)


def test_a_name_standing_alone_or_in_a_display_is_the_callers_object():
    # As the interpreter's own displays give it.
    for value in AS_THEY_ARE:
        names = {**NAMES, "x": value}
        assert fast_eval("x", names) is value
        assert fast_eval("[a, x]", names)[1] is value
        assert fast_eval("{'k': (x,)}", names)["k"][0] is value


def test_names_dict_emptied_while_the_display_is_built():
    # Converting a big integer part calls builtins.int, which may change
    # `names`: the objects of the parts after it stay alive for the build.
    # In a child: a part's object freed too early would crash it.
    done = run_python(
        """
        import builtins, gc
        from bron_simpleeval import fast_eval

        real_int = builtins.int
        names = {"big": 2**200, "text": "".join(["x"] * 50), "f": float(7 * 3) / 9}  # held by `names` alone

        def emptying_int(value):
            names.clear()
            gc.collect()
            return real_int(value)

        builtins.int = emptying_int
        try:
            result = fast_eval("[big, text, f]", names)
        finally:
            builtins.int = real_int
        assert result == [2**200, "x" * 50, 21 / 9] and names == {}, result
        print("ok")
        """
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "ok\n"


# Displays of every kind the build makes itself or leaves to the walk, of
# every size from empty to past the limits of a plan (8 dict keys, 32 parts,
# 64 children, 4 levels), alone and nested: dicts with distinct short text
# keys (copied from a pattern), long text keys, repeated keys, int keys,
# name keys and display keys (lists and dicts refused by both); parts that
# are names (own objects, subclasses, big integers), literals and
# expressions.
DISPLAY_NAMES = {**NAMES, "i": IntSubclass(9), "t": StrSubclass("sub"), "g": FloatSubclass(0.5), "n": None}
LEAVES = st.sampled_from(
    ["a", "s", "f", "big", "long", "i", "t", "g", "n", "a + b", "s * 2", "-f", "2 ** 90", "'k'", "'" + "z" * 70 + "'",
     "None", "3.5", "True"]
)
WIDEST_DISPLAY = 40
# Texts kept by a plan (up to 64 bytes), enough for a dict of distinct ones
# as wide as any display drawn; texts past 64 bytes ('é' takes two); texts
# drawn often, so that keys repeat.
SHORT_KEYS = [repr(f"k{serial}") for serial in range(WIDEST_DISPLAY)] + ["'widget'", "''", "'é'", "'" + "p" * 64 + "'"]
LONG_KEYS = ["'" + "q" * 65 + "'", "'" + "é" * 33 + "'", "'" + "r" * 100 + "'"]
REPEATED_KEYS = ["'a'", "'b'", "'widget'"]
OTHER_KEYS = ["1", "True", "1.0", "2 ** 90", "-1", "s", "a", "n", "f", "big"]


# Sizes up to WIDEST_DISPLAY, the small ones more often: a dict's table
# grows past 5 and past 10 entries.
SIZES = st.one_of(st.integers(0, 10), st.integers(0, WIDEST_DISPLAY))


@st.composite
def displays(draw, level=0, refusing=True):
    """A display of 0 to WIDEST_DISPLAY members; a member is now and then a
    display of its own, down to past the levels built here. Below the top
    two levels displays are narrower, so that a tree stays small. While
    `refusing`, a dict may have a display for a key, which Python refuses."""
    size = draw(SIZES if level < 2 else st.integers(0, 8))
    kind = draw(st.sampled_from(["list", "tuple", "dict"]))
    if kind != "dict":
        members = [draw(member_of(level, refusing)) for _ in range(size)]
        if kind == "list":
            return "[" + ", ".join(members) + "]"
        return "(" + "".join(member + ", " for member in members) + ")"
    keys = draw(dict_keys(size, level, refusing))
    # Python refuses a dict as it builds it, fast_eval as it converts the
    # result: a refused dict inside a value that a repeated key replaces
    # fails in Python alone.
    refusing = refusing and keys_differ(keys)
    members = [draw(member_of(level, refusing)) for _ in range(size)]
    return "{" + ", ".join(f"{key}: {value}" for key, value in zip(keys, members)) + "}"


def keys_differ(keys):
    """Whether no two keys are equal (1, True and 1.0 are); False for a key Python refuses."""
    try:
        return len({eval(key, {}, DISPLAY_NAMES) for key in keys}) == len(keys)
    except TypeError:
        return False


def member_of(level, refusing):
    if level >= 5:
        return LEAVES
    return st.integers(0, 9).flatmap(lambda pick: displays(level + 1, refusing) if pick == 0 else LEAVES)


@st.composite
def dict_keys(draw, size, level, refusing):
    """Distinct short texts, which a dict copies from a pattern; or keys of
    every kind, repeats among them, and now and then one a display."""
    if draw(st.booleans()):
        return draw(st.lists(st.sampled_from(SHORT_KEYS), min_size=size, max_size=size, unique=True))
    key = st.sampled_from(REPEATED_KEYS + SHORT_KEYS[:4] + LONG_KEYS + OTHER_KEYS)
    keys = draw(st.lists(key, min_size=size, max_size=size))
    if keys and refusing and draw(st.booleans()):
        keys[draw(st.integers(0, size - 1))] = draw(displays(max(level + 1, 3), refusing=False))
    return keys


def outcome(evaluate):
    """The value, or the class of the error."""
    try:
        return evaluate(), None
    except Exception as error:
        return None, type(error)


@settings(max_examples=300, deadline=None)
@given(displays())
def test_random_display_results_equal_the_interpreters(expr):
    as_base = {**DISPLAY_NAMES, "i": 9, "t": "sub", "g": 0.5}
    expected, expected_error = outcome(lambda: eval(expr, {}, as_base))
    for _ in range(2):  # parsed, then from the cache
        value, error = outcome(lambda: fast_eval(expr, DISPLAY_NAMES))
        assert error is expected_error
        assert same_value(value, expected)


@pytest.mark.parametrize(
    "expr",
    [
        "{'d': {2 ** 53 + 1: 'int', 9007199254740992.0: 'float'}}",  # two keys: exact values differ
        "{'d': {2 ** 53: 'int', 9007199254740992.0: 'float'}}",  # one key, the int, the last value
    ],
)
def test_big_integer_keys_meet_floats_by_exact_value(expr):
    result = fast_eval(expr, {})
    expected = eval(expr)
    assert result == expected
    assert [type(key) for key in result["d"]] == [type(key) for key in expected["d"]]


@pytest.mark.parametrize(
    "expr, error",
    [
        ("[a, missing]", simpleeval.NameNotDefined),
        ("missing", simpleeval.NameNotDefined),
        ("[s, missing, 1 / 0]", simpleeval.NameNotDefined),  # the parts in order, names among them
        ("[s, 1 / 0, missing]", simpleeval.InvalidExpression),
        ("{'x': (a, b), 'y': [1 / 0]}", simpleeval.InvalidExpression),
        ("(a, {'k': nope(1)})", simpleeval.FunctionNotDefined),
        ("[{'k': [1]}, {[1]: 2}]", TypeError),  # an unhashable key, met when converting
    ],
)
def test_display_errors(expr, error):
    with pytest.raises(error):
        fast_eval(expr, NAMES)


def test_name_error_carries_the_expression_as_passed():
    text = " [a, missing] "
    with pytest.raises(simpleeval.NameNotDefined) as caught:
        fast_eval(text, NAMES)
    assert caught.value.expression == text and type(caught.value.expression) is str


def test_name_error_expression_of_a_str_subclass_is_a_plain_str():
    with pytest.raises(simpleeval.NameNotDefined) as caught:
        fast_eval(StrSubclass("missing"), {})
    assert caught.value.expression == "missing" and type(caught.value.expression) is str


@contextlib.contextmanager
def recorded_builtins(calls):
    real_int, real_set = builtins.int, builtins.set

    def recording_int(value):
        calls.append(("int", value))
        return real_int(value)

    def recording_set(items):
        calls.append(("set", items))
        return real_set(items)

    builtins.int, builtins.set = recording_int, recording_set
    try:
        yield
    finally:
        builtins.int, builtins.set = real_int, real_set


def test_parts_are_converted_in_order_after_every_part_is_evaluated():
    calls = []
    with recorded_builtins(calls):
        result = fast_eval("{'p': big, 'q': [{a, b}, (big + 1,)]}", NAMES)
    assert result == {"p": 2**200, "q": [{3, 4}, (2**200 + 1,)]}
    assert calls == [("int", 2**200), ("set", [3, 4]), ("int", 2**200 + 1)]

    calls.clear()
    with pytest.raises(simpleeval.NameNotDefined), recorded_builtins(calls):
        fast_eval("[big, {a}, missing]", NAMES)
    assert calls == []  # the evaluation failed before anything was converted


def test_big_literals_in_a_display_call_int_on_every_call():
    big_literal = 2**150 + 7
    calls = []
    with recorded_builtins(calls):
        for _ in range(2):
            assert fast_eval(f"['x', {big_literal}, 1]", {}) == ["x", big_literal, 1]
    assert calls == [("int", big_literal)] * 2


def test_a_big_literal_standing_alone_calls_int_on_every_call():
    calls = []
    with recorded_builtins(calls):
        for _ in range(2):
            assert fast_eval(str(2**150), {}) == 2**150
    assert calls == [("int", 2**150)] * 2


def test_a_failing_conversion_stops_the_display():
    calls = []

    def failing_set(items):
        calls.append(items)
        raise ValueError("refused")

    real_set = builtins.set
    with pytest.raises(ValueError, match="refused"):
        builtins.set = failing_set
        try:
            fast_eval("[{a}, {b}]", NAMES)
        finally:
            builtins.set = real_set
    assert calls == [[3]]


def test_nested_calls_from_a_conversion_inside_a_display():
    real_set = builtins.set

    def nested_set(items):
        builtins.set = real_set  # the nested call's own set display calls the real one
        try:
            inner = fast_eval("{'n': [x, (x, long)], 'm': {x}}", {"x": len(items), "long": "y" * 40})
        finally:
            builtins.set = nested_set
        return real_set(items) | {repr(inner)}

    builtins.set = nested_set
    try:
        result = fast_eval("[long, {a}, (long, {'k': long})]", NAMES)
    finally:
        builtins.set = real_set
    assert result == [NAMES["long"], {3, repr({"n": [1, (1, "y" * 40)], "m": {1}})}, (NAMES["long"], {"k": NAMES["long"]})]
    assert result[0] is result[2][0] is result[2][1]["k"]  # one str for a name's long text


def test_many_distinct_keys_and_long_keys():
    for serial in range(1500):  # more key texts than are kept between calls
        key = f"key_{serial}" + "é" * (serial % 3) + "k" * (serial % 100)
        text = "{" + repr(key) + ": a, 'same': b}"
        assert fast_eval(text, NAMES) == {key: 3, "same": 4}


def run_python(code, *arguments):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code), *arguments], capture_output=True, text=True, timeout=120
    )


def test_key_texts_kept_for_trees_that_are_gone_are_released_later():
    # The key objects kept for displays outlive the threads that parsed them
    # (whose trees go without the interpreter lock) and are released with
    # the lock held once enough other displays have taken their place.
    done = run_python(
        """
        import sys, threading
        from bron_simpleeval import fast_eval

        kept = []

        def work():
            for serial in range(50):
                result = fast_eval("{'held_key_%d': a, 'other': [a, {'inner': b}]}" % serial, {"a": 1, "b": 2})
                kept.append(next(iter(result)))

        for _ in range(4):
            thread = threading.Thread(target=work)
            thread.start()
            thread.join()
        only_kept = 2 + int(sys.argv[1])  # the list `kept`, the loop's variable, getrefcount's argument
        before = [sys.getrefcount(key) for key in kept]
        assert min(before) > only_kept, before[-5:]  # still kept for displays of the same shape
        for serial in range(5000):
            assert fast_eval("{'x_%d': a}" % serial, {"a": 1}) == {"x_%d" % serial: 1}
        after = [sys.getrefcount(key) for key in kept]
        assert after == [only_kept] * len(after), (before[-5:], after[-5:])
        print("ok")
        """,
        str(GETREFCOUNT_ARGUMENT),
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "ok\n"


def test_a_nested_call_that_empties_the_cache_leaves_the_outer_display_whole():
    real_int = builtins.int
    text = "{'p': big, 'q': {'r': (a, s)}, 't': [b, 'x']}"

    def emptying_int(value):
        for serial in range(1100):  # more texts than the cache keeps
            assert fast_eval(f"{{'n': {serial}}}", {}) == {"n": serial}
        assert fast_eval(text, {**NAMES, "big": 5}) == {"p": 5, "q": {"r": (3, "widget")}, "t": [4, "x"]}
        return real_int(value)

    builtins.int = emptying_int
    try:
        result = fast_eval(text, NAMES)
    finally:
        builtins.int = real_int
    assert result == {"p": 2**200, "q": {"r": (3, "widget")}, "t": [4, "x"]}
    assert list(result) == ["p", "q", "t"]
