"""Equality, ordering and membership: numbers by value at every width,
texts by bytes, containers element by element, `is` as value equality."""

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
