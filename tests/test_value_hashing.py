"""Sets and dicts by hashing: de-duplication of displays, set and dict
equality and membership agree with the language's equality (an integer meets
a float by exact value; a NaN equals nothing), whichever member comes
first and however many members there are. Text search, shared texts of
names and concatenation chains give the values they always gave."""

import math

import pytest

from conftest import Raises, check
from bron_simpleeval import fast_eval

NAN = float("nan")
INF = float("inf")
SPECIALS = {"nan_": NAN, "inf_": INF}
L1, L2, L5 = 2**60 + 1, 2**60 + 2, 2**60 + 5  # all round to 2.0**60, none equals it
F60 = 2.0**60
# Enough distinct members before or after the ones under test that the
# displays are de-duplicated through a hash index, not a scan.
PADDING = [f"pad{i}" for i in range(12)]


class Expr:
    """A member written as an expression, with the value it stands for."""

    def __init__(self, text, value):
        self.text, self.value = text, value


def lit(member):
    if isinstance(member, Expr):
        return member.text
    if isinstance(member, float):
        if math.isnan(member):
            return "nan_"
        if math.isinf(member):
            return "inf_" if member > 0 else "(-inf_)"
        return f"({member!r})"
    if isinstance(member, tuple):
        inner = ",".join(lit(m) for m in member)
        return f"({inner},)" if len(member) == 1 else f"({inner})"
    if isinstance(member, int) and not isinstance(member, bool):
        return f"({member})"
    return repr(member)


def model(member):
    return member.value if isinstance(member, Expr) else member


def lang_equal(a, b):
    """The language's equality on numbers, texts, None and tuples: Python's
    without identity (a NaN equals nothing, inside a tuple too)."""
    numbers = (bool, int, float)
    if isinstance(a, numbers) or isinstance(b, numbers):
        return isinstance(a, numbers) and isinstance(b, numbers) and a == b
    if type(a) is not type(b):
        return False
    if isinstance(a, tuple):
        return len(a) == len(b) and all(lang_equal(x, y) for x, y in zip(a, b))
    return a == b


def kept_members(members):
    """A set display: each member is dropped when an earlier kept one equals it."""
    kept = []
    for member in members:
        if not any(lang_equal(model(k), model(member)) for k in kept):
            kept.append(member)
    return kept


def kept_entries(pairs):
    """A dict display: first key kept in its place, last value wins."""
    kept = []
    for key, value in pairs:
        for entry in kept:
            if lang_equal(model(entry[0]), model(key)):
                entry[1] = value
                break
        else:
            kept.append([key, value])
    return kept


def text_of(expression):
    return fast_eval(f"str({expression})", SPECIALS)


def set_display(members):
    return "{" + ",".join(lit(m) for m in members) + "}"


def dict_display(pairs):
    return "{" + ",".join(f"{lit(k)}:{lit(v)}" for k, v in pairs) + "}"


def padded(members, where):
    if where == "before":
        return PADDING + members
    if where == "after":
        return members + PADDING
    return members


DEDUP_CASES = [
    [1, 1.0, True, 2],
    [True, 1, 1.0],
    [-0.0, 0, False, 0.0],
    [0.5, 0.5, 1.5, -0.5],
    [L1, F60, L2, 2**60],
    [2**60, L1, F60],
    [F60, L1, 2**60, L2],
    [2**100, 2.0**100, 2**100 + 1],
    [2**63, 2.0**63, 2**63 - 1, -(2**63), -(2.0**63)],
    [2**53, 2**53 + 1, 2.0**53, 2**53 + 2],
    [2**1100, INF, 2**1100 + 1, -INF, -(2**1100)],
    [INF, 2**1100, -(2**1100), -INF],
    [NAN, NAN, 1, NAN],
    [(1, 2.0), (1.0, 2), (True, 2), (2, 1)],
    [(1, (2, 3.0)), (1.0, (2.0, 3)), (1, (2, 4))],
    [(L1, F60), (L2, F60), (F60, L5), (L5, L5)],
    [(NAN,), (NAN,), (1, NAN), (1, NAN), ((NAN,),)],
    ["a", "a", "b", "é", "é", "", ""],
    ["x" * 40, "x" * 40, "x" * 39 + "y"],
    [None, None, 0, False, "None"],
    [2**200, 2.0**200, 2**200 + 1, -(2**200)],
    [Expr("(2 ** 64 - 2 ** 64 + 5)", 5), 5, 5.0, Expr("(2 ** 130 - 2 ** 130 + 7)", 7), 7],
    [Expr("(2 ** 130 - 2 ** 130 + 2 ** 70)", 2**70), 2**70, 2.0**70],
    [(1, "a"), (1.0, "a"), (1, "b"), ("a", 1)],
]


@pytest.mark.parametrize("where", ["alone", "before", "after"])
@pytest.mark.parametrize("members", DEDUP_CASES)
def test_set_display_keeps_the_first_of_equal_members(members, where):
    members = padded(members, where)
    expected = text_of("[" + ",".join(lit(m) for m in kept_members(members)) + "]")[1:-1]
    assert text_of(set_display(members))[1:-1] == expected


@pytest.mark.parametrize("where", ["alone", "before", "after"])
@pytest.mark.parametrize("keys", DEDUP_CASES)
def test_dict_display_keeps_the_first_key_and_the_last_value(keys, where):
    keys = padded(keys, where)
    pairs = [(key, i) for i, key in enumerate(keys)]
    kept = kept_entries(pairs)
    expected = "{" + ", ".join(f"{text_of('[' + lit(k) + ']')[1:-1]}: {v}" for k, v in kept) + "}"
    assert text_of(dict_display(pairs)) == expected


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("{1: 'a', 1.0: 'b', True: 'c'}", {1: "c"}),
        ("{'k': 1, 'j': 2, 'k': 3}", {"k": 3, "j": 2}),
        ("{" + ",".join(f"{i}:{i}" for i in range(20)) + ", 3.0: 'x', True: 'y'}", {**{i: i for i in range(20)}, 3: "x", 1: "y"}),
    ],
)
def test_dict_display_results(expr, expected):
    result = fast_eval(expr, {})
    assert result == expected
    assert list(result) == list(expected)
    assert all(type(k) is type(e) for k, e in zip(result, expected))


def test_large_set_display_result_is_the_python_set():
    members = list(range(1000)) + [float(i) for i in range(500)] + [True, False]
    assert fast_eval(set_display(members), {}) == set(range(1000))


@pytest.mark.parametrize(
    "expr, names, expected",
    [
        # an error while evaluating a member ends the display, as before
        ("{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, undefined}", {}, Raises("NameNotDefined", "'undefined' is not defined for expression '{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, undefined}'")),
        # a list as a member or key is refused only when the result is built
        ("len({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, [1], [1], [2]})", {}, 12),
        ("len({[1]: 1, [1.0]: 2, (1,): 3, 4: 4, 5: 5, 6: 6, 7: 7, 8: 8, 9: 9, 10: 10})", {}, 9),
        ("len({{1: 2}, {1.0: 2.0}, {2: 1}, {1, 2}, {2, 1}, 1, 2, 3, 4, 5, 6})", {}, 9),
    ],
)
def test_display_errors_and_unusual_members(expr, names, expected):
    check(expr, names, expected)


def test_unhashable_member_fails_when_the_result_is_built():
    with pytest.raises(TypeError):
        fast_eval("{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, [1]}", {})
    with pytest.raises(TypeError):
        fast_eval("{1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6, 7: 7, 8: 8, 9: 9, [1]: 10}", {})


def model_sets_equal(a, b):
    a, b = kept_members(a), kept_members(b)
    return len(a) == len(b) and all(any(lang_equal(model(y), model(x)) for y in b) for x in a)


SET_PAIRS = [
    ([1, 2, 3], [3, 2, 1]),
    ([1, 2], [1, 3]),
    ([1, 2.0], [1.0, 2]),
    ([L1, L2], [F60, 5]),  # near 2.0**60, unequal both ways
    ([F60, 5], [L1, L2]),
    ([L1, L2], [L2, L1]),
    ([NAN], [NAN]),
    ([(1, 2)], [(1.0, 2.0)]),
    (["a", "b"], ["b", "a"]),
    (["a", "b"], ["a", "b", "c"]),
    ([(1, NAN)], [(1, NAN)]),
    ([2**1100], [INF]),
    ([True, "x"], [1.0, "x"]),
    ([0.5, 1.5], [1.5, 0.5]),
]


@pytest.mark.parametrize("padding", [[], PADDING])
@pytest.mark.parametrize("a, b", SET_PAIRS)
def test_set_equality_agrees_with_the_model(a, b, padding):
    expected = model_sets_equal(a + padding, b + padding)
    assert fast_eval(f"{set_display(a + padding)} == {set_display(b + padding)}", SPECIALS) is expected
    assert fast_eval(f"{set_display(a + padding)} != {set_display(b + padding)}", SPECIALS) is (not expected)


def model_dicts_equal(a, b):
    a, b = kept_entries(a), kept_entries(b)
    return len(a) == len(b) and all(
        any(lang_equal(model(k2), model(k1)) and lang_equal(model(v2), model(v1)) for k2, v2 in b) for k1, v1 in a
    )


DICT_PAIRS = [
    ([(1, "a"), (2, "b")], [(2, "b"), (1, "a")]),
    ([(1, "a")], [(1, "b")]),
    ([(1, NAN)], [(1, NAN)]),
    ([(1.0, 2)], [(True, 2.0)]),
    ([(L1, 1), (L2, 1)], [(F60, 1), (5, 1)]),
    ([(L1, 1), (L2, 2)], [(F60, 1), (5, 2)]),
    ([("a", (1, 2))], [("a", (1.0, 2.0))]),
    ([("a", 1)], [("b", 1)]),
    ([("a", 1), ("b", 2)], [("a", 1)]),
]


@pytest.mark.parametrize("padding", [[], [(p, 0) for p in PADDING]])
@pytest.mark.parametrize("a, b", DICT_PAIRS)
def test_dict_equality_agrees_with_the_model(a, b, padding):
    expected = model_dicts_equal(a + padding, b + padding)
    assert fast_eval(f"{dict_display(a + padding)} == {dict_display(b + padding)}", SPECIALS) is expected


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("{{1, 2}, {3}} == {{3}, {2, 1}}", True),
        ("{{1, 2}, {3}} == {{3}, {2, 4}}", False),
        ("{(1, {2: 3})} == {(1.0, {2.0: 3.0})}", True),
        ("{} == {}", True),
        ("{" + ",".join(f"{{{i}}}" for i in range(20)) + "} == {" + ",".join(f"{{{i}.0}}" for i in reversed(range(20))) + "}", True),
        ("{" + ",".join(f"{{{i}: {i}}}" for i in range(20)) + "} == {" + ",".join(f"{{{i}: {i + 1}}}" for i in range(20)) + "}", False),
    ],
)
def test_nested_set_and_dict_equality(expr, expected):
    assert fast_eval(expr, {}) is expected


WIDE_NAMES = {"a": 2**60, "f": 2.0**60, "i": INF, "n": NAN}
SET_PADDING = ",".join(f"{{'pad{k}'}}" for k in range(12))


@pytest.mark.parametrize("pad", ["", SET_PADDING + ","])
@pytest.mark.parametrize(
    "members, expected",
    [
        # a + 1 and a + 2 are no float; a is exactly f; 2 ** 1100 is below inf
        ("{a + 1, a + 2}, {f, 5}", 2),
        ("{f, 5}, {a + 1, a + 2}", 2),
        ("{f, 5}, {a, 5}, {a + 1, 5}, {f, 5.0}", 2),
        ("{a + 1, 5}, {a + 2, 5}, {f, 5}", 3),
        ("{i, 1}, {i, 1.0}, {2 ** 1100, 1}, {i, 2}", 3),
        ("{n, 1}, {n, 1}, {1, n}", 3),
        ("{n}, {n}", 2),
        ("(1, {f}), (1.0, {a + 1}), (1, {a})", 2),
        ("(1, {a + 1}), (1.0, {a + 2}), (1, {f})", 3),
        ("{a + 1: 0}, {f: 0}, {a: 0}", 2),
        ("{f: 0}, {a + 1: 0}, {a: 0}", 2),
    ],
)
def test_sets_of_sets_with_wide_numbers(members, expected, pad):
    extra = 12 if pad else 0
    assert fast_eval(f"len({{{pad}{members}}})", WIDE_NAMES) == expected + extra


# Shapes of many distinct members that a careless hash files under one
# value: wide numbers near one float, a key equal to its value (a symmetric
# mix of key and value cancels), NaNs at any depth (each such member equals
# nothing, itself included), members equal to each other in several types.
# Each member is written twice: the second copy stays only when it holds a NaN.
@pytest.mark.parametrize(
    "members, holds_nan",
    [
        ("{f, k}", False),
        ("{i, k}", False),
        ("{n, k}", True),
        ("(f, k)", False),
        ("{a + k}", False),
        ("{a + k, f + 0.5}", False),
        ("{k: f}", False),
        ("{f + k * 512: 0}", False),
        ("(a + k, f)", False),
        ("(f, a + k, i)", False),
        ("{a + k: f}", False),
        ("{(a + k, f)}", False),
        ("{k: k}", False),
        ("{k: k, -k: -k}", False),
        ("(k, k)", False),
        ("{k, -k}", False),
        ("{k: k * 1.0}", False),
        ("(k * 1.0, k, k == k)", False),
        ("(-0.0 * k, 0.0, k)", False),
        ("(n, k)", True),
        ("((n,), k)", True),
        ("{k: n}", True),
        ("{n: k}", True),
        ("{(n,): k}", True),
        ("[k, {'x': n}]", True),
    ],
)
def test_many_distinct_members_of_one_shape_are_all_kept(members, holds_nan):
    written = [members.replace("k", str(k)) for k in range(300)] * 2
    expected = 600 if holds_nan else 300
    assert fast_eval("len({" + ",".join(written) + "})", WIDE_NAMES) == expected
    keys = ",".join(f"{member}: 0" for member in written)
    assert fast_eval("len({" + keys + "})", WIDE_NAMES) == expected


MEMBERSHIP_SOUGHT = [1, 1.0, True, 0, 2**60, L1, F60, L5, NAN, INF, 2**1100, "a", "b", (1, 2.0), (F60, L1), None, -0.0]
MEMBERSHIP_CONTAINERS = [
    [1, "a", (1, 2)],
    [L1, 0.0, None],
    [F60, 2**1100, (L1, L1)],
    [2**60, (2.0**60, 2**60), NAN, "b"] + PADDING,
]


@pytest.mark.parametrize("container", MEMBERSHIP_CONTAINERS)
@pytest.mark.parametrize("sought", MEMBERSHIP_SOUGHT)
def test_membership_agrees_with_the_model(sought, container):
    kept = kept_members(container)
    expected = any(lang_equal(model(m), sought) for m in kept)
    assert fast_eval(f"{lit(sought)} in {set_display(container)}", SPECIALS) is expected
    assert fast_eval(f"{lit(sought)} not in {dict_display([(m, 0) for m in container])}", SPECIALS) is (not expected)


@pytest.mark.parametrize(
    "expr, names, expected",
    [
        ("'' in 'abc'", {}, True),
        ("'' in ''", {}, True),
        ("'' not in ''", {}, False),
        ("'a' in ''", {}, False),
        ("'abc' in 'ab'", {}, False),
        ("'abc' in 'abc'", {}, True),
        ("'aab' in 'aaab'", {}, True),
        ("'abab' in 'abaabab'", {}, True),
        ("'é' in 'café'", {}, True),
        ("'©' in 'é'", {}, False),  # shares its last UTF-8 byte with é
        ("'€' in s", {"s": "x" * 1000 + "€"}, True),
        ("'a' * 300 + 'b' in s", {"s": "a" * 1000 + "b"}, True),
        ("'a' * 300 + 'b' in s", {"s": "a" * 1000}, False),
        ("'a' * 50000 + 'b' not in s", {"s": "a" * 100000}, True),
        ("n in s", {"s": "ab" * 5000, "n": "ba" * 100 + "c"}, False),
        ("1 in 'abc'", {}, Raises("InvalidExpression", "Sorry, 'in <string>' requires string as left operand")),
    ],
)
def test_text_search(expr, names, expected):
    check(expr, names, expected)


LONG = "long text of a name, " * 10
LONG_ACCENTED = "é" * 50


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("[s, s, s]", [LONG] * 3),
        ("(s, s)", (LONG, LONG)),
        ("{s: s}", {LONG: LONG}),
        ("[s + 'x', s, s + 'x' + 'y', s]", [LONG + "x", LONG, LONG + "xy", LONG]),
        ("[t + t, t, t + '' + t]", [LONG_ACCENTED * 2, LONG_ACCENTED, LONG_ACCENTED * 2]),
        ("s == s and s in [s] and s in {s}", True),
        ("len(s + s + s)", len(LONG) * 3),
        ("str(s) + s", LONG * 2),
        ("max([s, s + 'z']) + min(s, s + 'z')", LONG + "z" + LONG),
        ("{s, s + '', '' + s, s * 1}", {LONG}),
    ],
)
def test_texts_of_names_keep_their_value(expr, expected):
    names = {"s": LONG, "t": LONG_ACCENTED}
    for _ in range(2):  # again with the cached tree and fresh names
        assert fast_eval(expr, names) == expected
    assert names == {"s": LONG, "t": LONG_ACCENTED}


def test_a_name_mentioned_many_times_gives_one_str():
    s = "x" * 5000
    result = fast_eval("[" + ",".join(["s"] * 100) + "]", {"s": s})
    assert result == [s] * 100
    assert all(item is result[0] for item in result)


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("'" + "a" * 40 + "' + 'b'", "a" * 40 + "b"),
        ("'" + "a" * 40 + "' + 'b' + 'c'", "a" * 40 + "bc"),
        ("['" + "a" * 40 + "' + 'b', '" + "a" * 40 + "']", ["a" * 40 + "b", "a" * 40]),
    ],
)
def test_literal_texts_are_not_changed_by_concatenation(expr, expected):
    for _ in range(3):  # the literal lives in the cached tree
        assert fast_eval(expr, {}) == expected


TOO_LONG = Raises("IterableTooLong", "Sorry, adding those two together would make something too long.")


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("'a' * 99999" + " + ''" * 1000, "a" * 99999),
        ("'a' * 99999 + 'a'" + " + ''" * 10, "a" * 100000),
        ("'a' * 99999 + 'a' + 'a'", TOO_LONG),
        ("'é' * 99999 + 'é'" + " + ''" * 10, "é" * 100000),
        ("'é' * 99999 + 'é' + 'é'", TOO_LONG),
        ("'é' * 50000 + 'é' * 50000 + 'x'", TOO_LONG),
        ("'ab' + 'cd' + 'ef' * 2 + 'g'", "abcdefefg"),
        ("'' + '' + ''", ""),
        ("'x' * 15 + 'y' + 'z'", "x" * 15 + "yz"),
        ("'a' + 1", Raises("InvalidExpression", "Sorry, unsupported operand type for arithmetic")),
    ],
)
def test_concatenation_chains(expr, expected):
    check(expr, {}, expected)


# A value holding a NaN at any depth equals nothing, not even itself. Rows:
# members of a set display (keys of a dict display) with {nan} for the NaN,
# how many stay, and whether CPython can build the set. CPython compares
# identity before equality: where one NaN object meets itself (a name
# mentioned twice) it keeps one member, but each float('nan') is an object of
# its own, and then it agrees with the language, which has no identity.
NAN_MEMBERS = [
    (["{nan}", "{nan}"], 2, True),
    (["({nan},)", "({nan},)"], 2, True),
    (["(1, ({nan}, 2))", "(1, ({nan}, 2))", "(1, (1, 2))", "(1.0, (True, 2.0))"], 3, True),
    (["{nan}", "1", "{nan}", "1.0", "True"], 3, True),
    (["(0.0, {nan})", "-0.0", "{nan}", "0", "(False, {nan})"], 4, True),
    (["{{'k': {nan}}}", "{{'k': {nan}}}"], 2, False),
    (["{{{nan}: 1}}", "{{{nan}: 1}}"], 2, False),
    (["{{{nan}}}", "{{{nan}}}", "{{1}}", "{{1.0}}"], 3, False),
    (["[{nan}]", "[{nan}]", "[1]", "[1.0]"], 3, False),
]
NAN_FORMS = {"name": "n", "float('nan')": "float('nan')"}


def nan_members(members, nan):
    return [member.format(nan=nan) for member in members]


@pytest.mark.parametrize("pad", [[], PADDING], ids=["scanned", "indexed"])
@pytest.mark.parametrize("nan", NAN_FORMS.values(), ids=NAN_FORMS)
@pytest.mark.parametrize("members, kept, _", NAN_MEMBERS)
def test_members_holding_a_nan_equal_nothing(members, kept, _, nan, pad):
    written = nan_members(members, nan) + [repr(p) for p in pad]
    assert fast_eval("len({" + ",".join(written) + "})", WIDE_NAMES) == kept + len(pad)
    keys = ",".join(f"{member}: {k}" for k, member in enumerate(written))
    assert fast_eval("len({" + keys + "})", WIDE_NAMES) == kept + len(pad)
    display = "{" + ",".join(written) + "}"
    assert fast_eval(f"{display} == {display}", WIDE_NAMES) is False
    assert fast_eval(f"{written[0]} in {display}", WIDE_NAMES) is False
    assert fast_eval(f"{written[0]} in [{written[0]}]", WIDE_NAMES) is False


@pytest.mark.parametrize("members, kept", [(m, k) for m, k, hashable in NAN_MEMBERS if hashable])
def test_members_holding_distinct_nans_agree_with_python(members, kept):
    written = nan_members(members, "float('nan')")
    assert fast_eval("len({" + ",".join(written) + "})", {}) == eval("len({" + ",".join(written) + "})") == kept
    keys = "{" + ",".join(f"{member}: {k}" for k, member in enumerate(written)) + "}"
    assert [(str(k), v) for k, v in fast_eval(keys, {}).items()] == [(str(k), v) for k, v in eval(keys).items()]


@pytest.mark.parametrize(
    "expr, ours, cpython",
    [
        ("len({n, n})", 2, 1),
        ("len({(n,), (n,)})", 2, 1),
        ("len({n: 1, n: 2})", 2, 1),
        ("(n,) in {(n,)}", False, True),
        ("{'k': n} == {'k': n}", False, True),
    ],
)
def test_one_nan_object_meeting_itself_is_not_itself(expr, ours, cpython):
    # CPython's answers come from identity, which the language does not have.
    assert fast_eval(expr, {"n": NAN}) == ours
    assert eval(expr, {"n": NAN}) == cpython


def test_many_members_holding_nans_beside_equal_ones():
    members = ",".join(("(n,)", "(1,)", "{'k': n}", "(1.0,)", "{n}")[k % 5] for k in range(5000))
    assert fast_eval("len({" + members + "})", {"n": NAN}) == 3000 + 1
    pairs = ",".join(f"(n, {k % 7}): {k}" for k in range(5000))
    assert fast_eval("len({" + pairs + "})", {"n": NAN}) == 5000
