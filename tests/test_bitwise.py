"""Unary -, + and ~, the bitwise operators at unbounded width, and the
bounded shifts with their order of checks."""

import operator

import pytest
from hypothesis import given, strategies as st

from conftest import Raises, check, integers_near_edges, same_value, too_high
from bron_simpleeval import fast_eval

NAN = float("nan")
MIN64 = -(2**63)
BITWISE_TYPE = Raises("InvalidExpression", "Sorry, unsupported operand type for bitwise op")
SHIFT_TYPE = Raises("InvalidExpression", "Sorry, unsupported operand type for shift")
NEGATIVE_COUNT = Raises("InvalidExpression", "Sorry, negative shift count")


UNARY_CASES = [
    ("-True", {}, -1),
    ("+True", {}, 1),
    ("~True", {}, -2),
    ("~False", {}, -1),
    ("-False", {}, 0),
    ("+False", {}, 0),
    ("-x", {"x": MIN64}, 2**63),
    ("~x", {"x": MIN64}, 2**63 - 1),
    ("-x", {"x": 2**63}, MIN64),
    ("-x", {"x": -(2**127)}, 2**127),
    ("-x", {"x": 2**127}, -(2**127)),
    ("-x", {"x": 2**200}, -(2**200)),
    ("~x", {"x": 2**127 - 1}, -(2**127)),
    ("~x", {"x": -(2**127)}, 2**127 - 1),
    ("~x", {"x": 2**127}, -(2**127) - 1),
    ("~x", {"x": -(2**127) - 1}, 2**127),
    ("~x", {"x": -(2**200)}, 2**200 - 1),
    ("-(2 ** 64 - 2 ** 64)", {}, 0),
    ("+x", {"x": 2**200}, 2**200),
    ("-0.0", {}, -0.0),
    ("-x", {"x": 0.0}, -0.0),
    ("+x", {"x": -0.0}, -0.0),
    ("-x", {"x": NAN}, NAN),
    ("+1.5", {}, 1.5),
    ("--5", {}, 5),
    ("+'a'", {}, Raises("InvalidExpression", "bad operand type for unary +")),
    ("-None", {}, Raises("InvalidExpression", "bad operand type for unary -")),
    ("~1.5", {}, Raises("InvalidExpression", "bad operand type for unary ~")),
    ("-[1]", {}, Raises("InvalidExpression", "bad operand type for unary -")),
    ("~'a'", {}, Raises("InvalidExpression", "bad operand type for unary ~")),
    ("+{}", {}, Raises("InvalidExpression", "bad operand type for unary +")),
    ("-(1,)", {}, Raises("InvalidExpression", "bad operand type for unary -")),
]

BITWISE_CASES = [
    ("True & True", {}, 1),
    ("True | False", {}, 1),
    ("True ^ True", {}, 0),
    ("6 & 3", {}, 2),
    ("6 | 3", {}, 7),
    ("6 ^ 3", {}, 5),
    ("-1 & 0xff", {}, 255),
    ("-256 | 255", {}, -1),
    ("-1 ^ 1", {}, -2),
    ("(2 ** 200) & (2 ** 200 + 1)", {}, 2**200),
    ("(2 ** 70) ^ (2 ** 70)", {}, 0),
    ("(2 ** 70) & -1", {}, 2**70),
    ("-(2 ** 200) | 1", {}, -(2**200) + 1),
    ("-(2 ** 200) & (2 ** 201 - 1)", {}, 2**200),
    ("x & -1", {"x": MIN64}, MIN64),
    ("x ^ -1", {"x": -(2**127)}, 2**127 - 1),
    ("1.0 & 1", {}, BITWISE_TYPE),
    ("1 | 'a'", {}, BITWISE_TYPE),
    ("{1} | {2}", {}, BITWISE_TYPE),
    ("None ^ 1", {}, BITWISE_TYPE),
    ("1 & x", {"x": NAN}, BITWISE_TYPE),
]

SHIFT_CASES = [
    ("1 << 63", {}, 2**63),
    ("1 << 64", {}, 2**64),
    ("1 << 127", {}, 2**127),
    ("True << 2", {}, 4),
    ("x << 1", {"x": MIN64}, 2 * MIN64),
    ("x << 63", {"x": MIN64}, MIN64 * 2**63),
    ("-1 << 64", {}, -(2**64)),
    ("3 << 0", {}, 3),
    ("0 << 10000", {}, 0),
    ("1 << 10000", {}, 2**10000),
    ("1 << 10001", {}, too_high("1 << 10001")),
    ("1 >> 10001", {}, too_high("1 >> 10001")),
    ("1 >> -1", {}, NEGATIVE_COUNT),
    ("1 << -1", {}, NEGATIVE_COUNT),
    ("1 >> -10000", {}, NEGATIVE_COUNT),
    ("1 >> -10001", {}, too_high("1 >> -10001")),
    ("1 << -20000", {}, too_high("1 << -20000")),
    ("1 << 2 ** 100", {}, too_high(f"1 << {2**100}")),
    ("True << 2 ** 200", {}, too_high(f"1 << {2**200}")),
    ("(1 << 1023) << 1", {}, 2**1024),
    ("(1 << 1024) << 0", {}, too_high(f"{2**1024} << 0")),
    ("(1 << 1024) >> 1", {}, too_high(f"{2**1024} >> 1")),
    ("(1 << 1024) >> -1", {}, too_high(f"{2**1024} >> -1")),
    ("-(1 << 1024) >> 1", {}, too_high(f"{-(2**1024)} >> 1")),
    ("x >> 1", {"x": 2**1024 - 2**970}, too_high(f"{2**1024 - 2**970} >> 1")),
    ("x >> 1", {"x": 2**1024 - 2**970 - 1}, (2**1024 - 2**970 - 1) >> 1),
    ("x << 10000", {"x": -(2**1023)}, -(2**11023)),
    ("-1 >> 1", {}, -1),
    ("-5 >> 1", {}, -3),
    ("5 >> 1", {}, 2),
    ("5 >> 10000", {}, 0),
    ("-5 >> 10000", {}, -1),
    ("x >> 64", {"x": MIN64}, -1),
    ("x >> 63", {"x": MIN64}, -1),
    ("x >> 62", {"x": MIN64}, -2),
    ("x >> 127", {"x": -(2**127)}, -1),
    ("x >> 70", {"x": 2**200 + 1}, 2**130),
    ("1.5 << 1", {}, SHIFT_TYPE),
    ("1 << 2.0", {}, SHIFT_TYPE),
    ("'a' >> 1", {}, SHIFT_TYPE),
    ("1 >> None", {}, SHIFT_TYPE),
]


@pytest.mark.parametrize("expr, names, expected", UNARY_CASES + BITWISE_CASES + SHIFT_CASES)
def test_unary_bitwise_shift_table(expr, names, expected):
    check(expr, names, expected)


integers = integers_near_edges()

BITWISE = {"&": operator.and_, "|": operator.or_, "^": operator.xor}


@pytest.mark.parametrize("op", sorted(BITWISE))
@given(a=integers | st.booleans(), b=integers | st.booleans())
def test_bitwise_agrees_with_python(op, a, b):
    # Python keeps bool & bool a bool; the language gives an int.
    assert same_value(fast_eval(f"a {op} b", {"a": a, "b": b}), int(BITWISE[op](a, b)))


@pytest.mark.parametrize("op", ["-", "+", "~"])
@given(a=integers)
def test_unary_agrees_with_python(op, a):
    assert same_value(fast_eval(f"{op}a", {"a": a}), {"-": -a, "+": +a, "~": ~a}[op])


@given(a=integers.filter(lambda a: abs(a) < 2**1023), n=st.integers(0, 10000) | st.integers(0, 130))
def test_shifts_agree_with_python(a, n):
    assert same_value(fast_eval("a << n", {"a": a, "n": n}), a << n)
    assert same_value(fast_eval("a >> n", {"a": a, "n": n}), a >> n)
