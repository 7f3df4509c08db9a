"""Equality, ordering and membership: numbers by value at every width,
texts by bytes, containers element by element, `is` as value equality."""

import math
import operator

import pytest
from hypothesis import given, strategies as st

from conftest import Raises, check, integers_near_edges
from bron_simpleeval import fast_eval

NAN = float("nan")
INF = float("inf")
NAN_MESSAGE = Raises("InvalidExpression", "Sorry, cannot compare NaN")
UNSUPPORTED = Raises("InvalidExpression", "Sorry, unsupported operand types for comparison")
NOT_ITERABLE = Raises("InvalidExpression", "Sorry, argument of type is not iterable")
NEEDS_STRING = Raises("InvalidExpression", "Sorry, 'in <string>' requires string as left operand")

EQUALITY_CASES = [
    # numbers by value across variants
    ("1 == 1.0", {}, True),
    ("True == 1", {}, True),
    ("1.0 == True", {}, True),
    ("2 ** 64 == 2.0 ** 64", {}, True),
    ("1 == '1'", {}, False),
    ("None == 0", {}, False),
    ("0 == False", {}, True),
    ("0.0 == -0.0", {}, True),
    # an integer meets a float by exact value, never as its nearest double
    ("9007199254740993 == 9007199254740992.0", {}, False),
    ("9007199254740993 == 9007199254740992", {}, False),
    ("9007199254740992 == 9007199254740992.0", {}, True),
    ("2 ** 1100 == x", {"x": INF}, False),
    ("-(2 ** 1100) == x", {"x": -INF}, False),
    ("2 ** 1100 < x", {"x": INF}, True),
    ("-(2 ** 1100) > x", {"x": -INF}, True),
    ("2 ** 1023 * 2 - 2 ** 970 == x", {"x": INF}, False),
    ("2 ** 1023 * 2 - 2 ** 971 == x", {"x": 1.7976931348623157e308}, True),
    # a wider variant holding a narrow value behaves like the narrow one
    ("2 ** 64 - 2 ** 64 == 0", {}, True),
    ("(2 ** 64 - 2 ** 64) == False", {}, True),
    ("(2 ** 64 - 2 ** 63 * 3) == -(2 ** 63)", {}, True),
    ("2 ** 130 - 2 ** 130 + 5 == 5.0", {}, True),
    # NaN is unequal to everything, itself included
    ("x == x", {"x": NAN}, False),
    ("x != x", {"x": NAN}, True),
    ("x is x", {"x": NAN}, False),
    ("x is not x", {"x": NAN}, True),
    ("x in [x]", {"x": NAN}, False),
    ("[x] == [x]", {"x": NAN}, False),
    # texts by bytes, None only with None
    ("'abc' == 'abc'", {}, True),
    ("'abc' == 'abd'", {}, False),
    ("'' == ''", {}, True),
    ("a == b", {"a": "é" * 20, "b": "é" * 20}, True),
    ("None == None", {}, True),
    ("None != None", {}, False),
    # is, is not: value equality, no identity
    ("[] is []", {}, True),
    ("1 is not True", {}, False),
    ("1 is 1.0", {}, True),
    ("'a' is 'a'", {}, True),
    ("None is None", {}, True),
    ("0 is None", {}, False),
    # sequences: kind, length and elements in order
    ("[1, 2] == [1, 2]", {}, True),
    ("[1, 2] == [2, 1]", {}, False),
    ("[1, 2] == [1, 2, 3]", {}, False),
    ("[1] == (1,)", {}, False),
    ("(1, [2, 'x']) == (1.0, [True + 1, 'x'])", {}, True),
    ("[[]] == [[]]", {}, True),
    ("[[1]] == [[2]]", {}, False),
    # dicts and sets regardless of order
    ("{1: 2} == {1.0: 2}", {}, True),
    ("{1, 2} == {2, 1}", {}, True),
    ("{'a': 1, 'b': 2} == {'b': 2, 'a': 1}", {}, True),
    ("{1: 2} == {1: 3}", {}, False),
    ("{1: 2} == {2: 2}", {}, False),
    ("{1: 2} == {1: 2, 2: 3}", {}, False),
    ("{1, 2} == {1, 3}", {}, False),
    ("{1} == [1]", {}, False),
    ("{} == {}", {}, True),
    ("{[1]: (2,)} == {[1]: (2,)}", {}, True),
    ("{{1}, {2}} == {{2}, {1}}", {}, True),
]

ORDERING_CASES = [
    ("'a' < 'b'", {}, True),
    ("'a' < 'ab'", {}, True),
    ("'Z' < 'a'", {}, True),
    ("'é' > 'z'", {}, True),
    ("'\U0001f600' > '\uffff'", {}, True),
    ("'' < 'a'", {}, True),
    ("'abc' >= 'abc'", {}, True),
    ("[1, 2] < [1, 3]", {}, True),
    ("[1, 2] < [1, 2, 0]", {}, True),
    ("(1, 'a') < (1, 'b')", {}, True),
    ("[1, 2] <= [1, 2]", {}, True),
    ("[1, 2] > [1, 2]", {}, False),
    ("[] < [0]", {}, True),
    ("[[1, 2], 3] < [[1, 3]]", {}, True),
    ("[0, 'a'] < [1, 2]", {}, True),
    ("True > False", {}, True),
    ("True >= 1.0", {}, True),
    ("2 ** 200 > 2 ** 199 * 1.5", {}, True),
    ("-(2 ** 200) < -(2 ** 127)", {}, True),
    ("x < 2 ** 1100", {"x": 1e308}, True),
    ("-0.0 < 0", {}, False),
    ("-0.0 <= 0", {}, True),
    # failures
    ("x < 1", {"x": NAN}, NAN_MESSAGE),
    ("1 > x", {"x": NAN}, NAN_MESSAGE),
    ("[x] < [1]", {"x": NAN}, NAN_MESSAGE),
    ("[1, [x]] <= [1, [2]]", {"x": NAN}, NAN_MESSAGE),
    ("x >= 2 ** 200", {"x": NAN}, NAN_MESSAGE),
    ("[1] < (1,)", {}, UNSUPPORTED),
    ("1 < '1'", {}, UNSUPPORTED),
    ("'1' > 1", {}, UNSUPPORTED),
    ("None < None", {}, UNSUPPORTED),
    ("None >= 0", {}, UNSUPPORTED),
    ("{1} < {1, 2}", {}, UNSUPPORTED),
    ("{1: 2} < {1: 3}", {}, UNSUPPORTED),
    ("[1, 'a'] < [1, 2]", {}, UNSUPPORTED),
    ("[x, 'a'] < [x, 2]", {"x": NAN}, NAN_MESSAGE),
    ("[[None]] < [[None]]", {}, UNSUPPORTED),
    ("[None] < []", {}, False),
]

MEMBERSHIP_CASES = [
    ("'b' in 'abc'", {}, True),
    ("'' in 'abc'", {}, True),
    ("'' in ''", {}, True),
    ("'bc' in 'abc'", {}, True),
    ("'ac' in 'abc'", {}, False),
    ("'ac' not in 'abc'", {}, True),
    ("'é' in 'café'", {}, True),
    ("1 in 'abc'", {}, NEEDS_STRING),
    ("None not in 'abc'", {}, NEEDS_STRING),
    ("1 in 5", {}, NOT_ITERABLE),
    ("1 not in 5", {}, NOT_ITERABLE),
    ("1 in None", {}, NOT_ITERABLE),
    ("'a' in 1.5", {}, NOT_ITERABLE),
    ("'a' in True", {}, NOT_ITERABLE),
    ("1 in 2 ** 100", {}, NOT_ITERABLE),
    ("[] in 2 ** 200", {}, NOT_ITERABLE),
    ("1 in {1: 'x'}", {}, True),
    ("'x' in {1: 'x'}", {}, False),
    ("1.0 in [1]", {}, True),
    ("True in (1,)", {}, True),
    ("[1] in [[1]]", {}, True),
    ("(1,) in [[1]]", {}, False),
    ("2 in {1, 2}", {}, True),
    ("3 not in {1, 2}", {}, True),
    ("2 ** 64 in [1, 2 ** 64]", {}, True),
    ("'a' in []", {}, False),
    ("'a' not in ()", {}, True),
    ("{1: 2} in [{1.0: 2}]", {}, True),
]


@pytest.mark.parametrize("expr, names, expected", EQUALITY_CASES + ORDERING_CASES + MEMBERSHIP_CASES)
def test_comparison_table(expr, names, expected):
    check(expr, names, expected)


COMPARISONS = {
    "==": operator.eq,
    "!=": operator.ne,
    "<": operator.lt,
    "<=": operator.le,
    ">": operator.gt,
    ">=": operator.ge,
    "is": operator.eq,
    "is not": operator.ne,
}


numbers = st.one_of(integers_near_edges(), st.booleans(), st.floats(allow_nan=False))


@pytest.mark.parametrize("op", sorted(COMPARISONS))
@given(a=integers_near_edges(), b=integers_near_edges())
def test_integer_comparisons_agree_with_python(op, a, b):
    assert fast_eval(f"a {op} b", {"a": a, "b": b}) is COMPARISONS[op](a, b)


@pytest.mark.parametrize("op", sorted(COMPARISONS))
@given(a=numbers, b=numbers)
def test_mixed_number_comparisons_agree_with_python(op, a, b):
    assert fast_eval(f"a {op} b", {"a": a, "b": b}) is COMPARISONS[op](a, b)


@pytest.mark.parametrize("op", ["==", "<", "<=", ">"])
@given(a=st.text(), b=st.text())
def test_text_comparisons_agree_with_python(op, a, b):
    assert fast_eval(f"a {op} b", {"a": a, "b": b}) is COMPARISONS[op](a, b)


@given(a=st.text(max_size=8), b=st.text(max_size=30))
def test_text_membership_agrees_with_python(a, b):
    assert fast_eval("a in b", {"a": a, "b": b}) is (a in b)


def test_deeply_nested_containers_compare():
    nested = "[" * 1000 + "]" * 1000
    assert fast_eval(f"{nested} == {nested}", {}) is True
    assert fast_eval(f"{nested} <= {nested}", {}) is True
    assert fast_eval(f"({nested},) in [({nested},)]", {}) is True


# --- an integer meets a float by exact value, as in CPython ---

EDGE_INTEGERS = {
    text: eval(text)
    for text in [
        "0", "1", "-1", "2", "True", "False",
        "2**51", "2**53 - 1", "2**53", "2**53 + 1", "2**53 + 2", "-2**53", "-2**53 - 1",
        "2**63 - 1", "2**63", "2**63 + 1", "-2**63", "-2**63 - 1", "2**64", "2**64 + 1",
        "2**127 - 1", "2**127", "-2**127", "-2**127 - 1",
        "2**1023", "2**1023 + 1", "2**1024 - 2**971", "2**1024 - 2**970", "2**1024 - 1", "2**1024", "2**1024 + 1",
        "-2**1024 - 1", "10**400", "-10**400",
    ]
}
EDGE_FLOATS = [
    0.0, -0.0, 0.5, -0.5, 1.0, 1.5, -1.5, 2.0, 2.0**51 + 0.5, 5e-324, -5e-324,
    2.0**53, 2.0**53 + 2, -(2.0**53), 2.0**63, -(2.0**63), 2.0**64, 2.0**64 + 4096,
    2.0**127, -(2.0**127), 2.0**1023, 1.7976931348623157e308, -1.7976931348623157e308,
    INF, -INF, NAN,
]
ORDERINGS = ["<", "<=", ">", ">="]
# Enough texts that a display holding them is looked up through its hash
# index rather than scanned.
PAD = [f"'p{k}'" for k in range(12)]


def literal(x):
    """The number as the text of an expression (a NaN or infinity through float())."""
    if isinstance(x, float) and not math.isfinite(x):
        return f"float('{x}')"
    return f"({x!r})"


def both_forms(a, b):
    """The pair as names and as literals: the two must take one path."""
    yield "a", "b", {"a": a, "b": b}
    yield literal(a), literal(b), {}


def described(value):
    """Type and text of each item, for results holding NaNs and equal numbers of two types."""
    if isinstance(value, (set, frozenset)):
        return sorted(described(x) for x in value)
    if isinstance(value, dict):
        return [(described(k), v) for k, v in value.items()]
    return type(value).__name__, repr(value)


def python_display(a, b, pad, kind):
    items = [a, b] + [eval(p) for p in pad]
    if kind == "set":
        return set(items)
    return {item: position for position, item in enumerate(items)}


def distinct_nans(items):
    """A copy in which every NaN is its own object: Python then gives the
    answers of the language, which has no identity."""
    return [float("nan") if isinstance(x, float) and math.isnan(x) else x for x in items]


def comparison_rows(a, b):
    """(text with {a} and {b}, CPython's answer, or the language's NaN refusal)."""
    a, b = distinct_nans([a, b])
    has_nan = any(isinstance(x, float) and math.isnan(x) for x in (a, b))
    for op in ["==", "!=", "is", "is not"]:
        yield f"{{a}} {op} {{b}}", COMPARISONS[op](a, b)
    for op in ORDERINGS:
        yield f"{{a}} {op} {{b}}", NAN_MESSAGE if has_nan else COMPARISONS[op](a, b)
    yield "min({a}, {b})", NAN_MESSAGE if has_nan else min(a, b)
    yield "max([{a}, {b}])", NAN_MESSAGE if has_nan else max([a, b])
    for pad in ([], PAD):
        rest = "".join(f", {p}" for p in pad)
        yield f"{{a}} in [{{b}}{rest}]", a in [b]
        yield f"{{a}} not in ({{b}}{rest},)", a not in (b,)
        yield f"{{a}} in {{{{{{b}}{rest}}}}}", a in {b}
        yield f"{{a}} in {{{{{{b}}: 0{''.join(f', {p}: 0' for p in pad)}}}}}", a in {b: 0}


@pytest.mark.parametrize("integer", EDGE_INTEGERS.values(), ids=EDGE_INTEGERS)
@pytest.mark.parametrize("number", EDGE_FLOATS, ids=repr)
def test_integers_meet_floats_by_exact_value(integer, number):
    for a, b in ((integer, number), (number, integer)):
        for text_a, text_b, names in both_forms(a, b):
            for template, expected in comparison_rows(a, b):
                check(template.format(a=text_a, b=text_b), names, expected)


@pytest.mark.parametrize("integer", EDGE_INTEGERS.values(), ids=EDGE_INTEGERS)
@pytest.mark.parametrize("number", EDGE_FLOATS, ids=repr)
def test_displays_keep_the_first_of_an_integer_and_an_equal_float(integer, number):
    for a, b in ((integer, number), (number, integer)):
        for text_a, text_b, names in both_forms(a, b):
            for pad in ([], PAD):
                members = ", ".join([text_a, text_b] + pad)
                result = fast_eval(f"{{{members}}}", names)
                assert described(result) == described(python_display(a, b, pad, "set"))
                kept_in_order = list(dict.fromkeys([a, b] + [eval(p) for p in pad]))
                assert fast_eval(f"str({{{members}}})", names) == "{" + str(kept_in_order)[1:-1] + "}"
                keys = ", ".join(f"{k}: {position}" for position, k in enumerate([text_a, text_b] + pad))
                assert described(fast_eval(f"{{{keys}}}", names)) == described(python_display(a, b, pad, "dict"))


# Integers of a wider variant holding a narrow value (from arithmetic)
# take the exact path, where the fraction of the float breaks a tie.
@pytest.mark.parametrize(
    "expr, expected",
    [
        ("(2 ** 64 - 2 ** 64 + 1) < 1.5", True),
        ("(2 ** 64 - 2 ** 64 + 1) > 0.5", True),
        ("(2 ** 64 - 2 ** 64 + 1) == 1.0", True),
        ("(2 ** 130 - 2 ** 130 - 1) < -0.5", True),
        ("(2 ** 130 - 2 ** 130 - 1) > -1.5", True),
        ("(2 ** 130 - 2 ** 130 - 1) == -1.0", True),
        ("(2 ** 130 - 2 ** 130 + 2 ** 60) == 2.0 ** 60", True),
        ("(2 ** 130 - 2 ** 130 + 2 ** 60 + 1) > 2.0 ** 60", True),
        ("min(2 ** 130 - 2 ** 130 + 3, 2.5)", 2.5),
        ("max(2 ** 64 - 2 ** 64 + 3, 3.0)", 3),
    ],
)
def test_wide_variants_with_narrow_values_meet_floats_exactly(expr, expected):
    check(expr, {}, expected)


def numbers_near_floats():
    """Integers at and next to the value of a float, of every size."""
    finite = st.floats(allow_nan=False, allow_infinity=False)
    return st.builds(lambda f, step: int(f) + step, finite, st.integers(-2, 2))


mixed_numbers = st.one_of(
    integers_near_edges(),
    numbers_near_floats(),
    st.booleans(),
    st.floats(),
    st.sampled_from(EDGE_FLOATS),
    st.sampled_from(list(EDGE_INTEGERS.values())),
)


@given(a=mixed_numbers, b=mixed_numbers)
def test_number_pairs_agree_with_python_as_names_and_literals(a, b):
    for text_a, text_b, names in both_forms(a, b):
        for template, expected in comparison_rows(a, b):
            check(template.format(a=text_a, b=text_b), names, expected)


def as_python(items):
    return [tuple(distinct_nans(x)) if isinstance(x, tuple) else x for x in distinct_nans(items)]


def item_text(item):
    if isinstance(item, tuple):
        return "(" + "".join(f"{literal(x)}, " for x in item) + ")"
    return literal(item)


members = st.one_of(mixed_numbers, st.tuples(mixed_numbers), st.tuples(mixed_numbers, mixed_numbers))
collections = st.lists(members, max_size=16)


@given(a=collections, b=collections, sought=members)
def test_small_sets_dicts_and_tuples_agree_with_python(a, b, sought):
    text_a = ", ".join(item_text(x) for x in a)
    text_b = ", ".join(item_text(x) for x in b)
    keys_a = ", ".join(f"{item_text(x)}: {k}" for k, x in enumerate(a))
    keys_b = ", ".join(f"{item_text(x)}: {k}" for k, x in enumerate(b))
    rows = [
        f"{{{text_a}}}" if a else "set()",
        f"{{{keys_a}}}",
        f"({text_a},) == ({text_b},)" if a and b else "() == ()",
        f"{{{keys_a}}} == {{{keys_b}}}",
        f"{item_text(sought)} in {{{keys_a}}}",
    ]
    if a and b:
        rows += [f"{{{text_a}}} == {{{text_b}}}", f"{item_text(sought)} in {{{text_a}}}", f"[{text_a}] == [{text_b}]"]
    for expr in rows:
        if expr == "set()":
            continue
        # CPython evaluates each float('nan') to a new object, as the
        # language's NaNs have no identity: the two agree on such texts.
        assert described(fast_eval(expr, {})) == described(eval(expr))
