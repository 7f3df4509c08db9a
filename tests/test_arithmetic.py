"""The seven arithmetic operators: exact integers at every width, IEEE
floats, texts within the character limit, and the refusals."""

import math
import operator

import pytest
from hypothesis import assume, given, strategies as st

from conftest import Raises, check, integers_near_edges, same_value, too_high
from bron_simpleeval import fast_eval

NAN = float("nan")
INF = float("inf")
MIN64 = -(2**63)
UNSUPPORTED = Raises("InvalidExpression", "Sorry, unsupported operand type for arithmetic")
TOO_LONG_SUM = Raises("IterableTooLong", "Sorry, adding those two together would make something too long.")
TOO_LONG_REPEAT = Raises("IterableTooLong", "Sorry, I will not evaluate something that long.")


def refused(text):
    return Raises("InvalidExpression", f"Sorry, I don't want to evaluate {text}")


INTEGER_CASES = [
    ("True + True", {}, 2),
    ("True * False", {}, 0),
    ("True - 2", {}, -1),
    ("9223372036854775807 + 1", {}, 2**63),
    ("a + b", {"a": 2**63 - 1, "b": 1}, 2**63),
    ("a - 1", {"a": MIN64}, MIN64 - 1),
    ("a * a", {"a": MIN64}, 2**126),
    ("a * -1", {"a": MIN64}, 2**63),
    ("2 ** 127 * 2", {}, 2**128),
    ("a + 1", {"a": 2**127 - 1}, 2**127),
    ("a - 1", {"a": -(2**127)}, -(2**127) - 1),
    ("a * -1", {"a": -(2**127)}, 2**127),
    ("2 ** 130 - 2 ** 130", {}, 0),
    ("2 ** 64 - 2 ** 64", {}, 0),
    ("(2 ** 64 - 2 ** 64) + True", {}, 1),
    ("a + b", {"a": 2**200, "b": -(2**200) + 7}, 7),
    ("a * b", {"a": 2**100, "b": 2**100}, 2**200),
    # floor convention
    ("-7 // 2", {}, -4),
    ("-7 % 2", {}, 1),
    ("7 % -2", {}, -1),
    ("7 // -2", {}, -4),
    ("-7 // -2", {}, 3),
    ("-7 % -2", {}, -1),
    ("6 % 3", {}, 0),
    ("-6 // 3", {}, -2),
    ("(-9223372036854775807 - 1) // -1", {}, 2**63),
    ("(-9223372036854775807 - 1) % -1", {}, 0),
    ("a // -1", {"a": -(2**127)}, 2**127),
    ("a % -1", {"a": -(2**127)}, 0),
    ("a // 7", {"a": -(2**100)}, -(2**100) // 7),
    ("a % 7", {"a": -(2**100)}, -(2**100) % 7),
    ("7 // a", {"a": -(2**200)}, -1),
    ("7 % a", {"a": -(2**200)}, 7 - 2**200),
    ("True // True", {}, 1),
    ("True % 2", {}, 1),
    # powers
    ("2 ** 10", {}, 1024),
    ("0 ** 0", {}, 1),
    ("(-2) ** 63", {}, MIN64),
    ("(-2) ** 3", {}, -8),
    ("3 ** 40", {}, 3**40),
    ("2 ** 64", {}, 2**64),
    ("(-3) ** 81", {}, (-3) ** 81),
    ("True ** 4000000", {}, 1),
    ("(-1) ** 4000000", {}, 1),
    ("(-1) ** 3999999", {}, -1),
    ("2 ** -2", {}, 0.25),
    ("2 ** -1", {}, 0.5),
    ("0 ** -1", {}, INF),
    ("(-2) ** -1", {}, -0.5),
    ("a ** 2", {"a": 4000000}, 16 * 10**12),
    ("a ** -3", {"a": 2**70 - 2**70 + 2}, 0.125),
]

TEXT_CASES = [
    ("'ab' + 'cd'", {}, "abcd"),
    ("'' + ''", {}, ""),
    ("'ab' * True", {}, "ab"),
    ("'ab' * False", {}, ""),
    ("'ab' * -3", {}, ""),
    ("3 * 'ab'", {}, "ababab"),
    ("'é' * 3", {}, "ééé"),
    ("a + ''", {"a": "x" * 100000}, "x" * 100000),
    ("a + 'y'", {"a": "x" * 100000}, TOO_LONG_SUM),
    ("a + b", {"a": "é" * 50000, "b": "€" * 50000}, "é" * 50000 + "€" * 50000),
    ("a + b", {"a": "é" * 50000, "b": "€" * 50001}, TOO_LONG_SUM),
    ("'é' * 100000", {}, "é" * 100000),
    ("'é' * 100001", {}, TOO_LONG_REPEAT),
    ("'ab' * 50000", {}, "ab" * 50000),
    ("'ab' * 50001", {}, TOO_LONG_REPEAT),
    ("'' * 10 ** 30", {}, ""),
    ("'a' * 10 ** 30", {}, TOO_LONG_REPEAT),
    ("10 ** 30 * 'a'", {}, TOO_LONG_REPEAT),
    ("'a' * -10 ** 30", {}, ""),
    ("'a' * -10 ** 40", {}, ""),
    ("'a' * 2 ** 64", {}, TOO_LONG_REPEAT),
    ("'abcd' * 2 ** 62", {}, TOO_LONG_REPEAT),
    ("'a' * (2 ** 64 - 2 ** 64 + 3)", {}, "aaa"),
    ("'a' * -(2 ** 63)", {}, ""),
    ("'a' * x", {"x": 2**63 - 1}, TOO_LONG_REPEAT),
    # what texts do not combine with
    ("'a' + 1", {}, UNSUPPORTED),
    ("1 + 'a'", {}, UNSUPPORTED),
    ("'a' - 'b'", {}, UNSUPPORTED),
    ("'a' * 2.0", {}, UNSUPPORTED),
    ("'a' * 'b'", {}, UNSUPPORTED),
    ("'a' ** 2", {}, UNSUPPORTED),
    ("'a' % 2", {}, UNSUPPORTED),
    ("[1] + [2]", {}, UNSUPPORTED),
    ("(1,) * 2", {}, UNSUPPORTED),
    ("None * 3", {}, UNSUPPORTED),
    ("None + 1", {}, UNSUPPORTED),
    ("1 - None", {}, UNSUPPORTED),
    ("{} + {}", {}, UNSUPPORTED),
    ("'a' / 2", {}, UNSUPPORTED),
    ("2 / 'a'", {}, UNSUPPORTED),
    ("2 // []", {}, UNSUPPORTED),
    ("[] / 0", {}, UNSUPPORTED),
]

FLOAT_CASES = [
    ("6 / 3", {}, 2.0),
    ("1 / 3", {}, 1 / 3),
    ("True / 2", {}, 0.5),
    ("a / b", {"a": 2**200, "b": 2**199}, 2.0),
    ("a / 2", {"a": 2**53 + 1}, 4503599627370496.0),
    ("1 / x", {"x": NAN}, NAN),
    ("1 / x", {"x": INF}, 0.0),
    ("-1 / x", {"x": INF}, -0.0),
    ("1.5 + 1", {}, 2.5),
    ("1 - 0.5", {}, 0.5),
    ("True * 2.5", {}, 2.5),
    ("2.0 * 10 ** 308", {}, INF),
    ("10 ** 400 + 1.0", {}, INF),
    ("-(10 ** 400) * 1.0", {}, -INF),
    ("0.0 * -1", {}, -0.0),
    ("x - x", {"x": INF}, NAN),
    ("-7.5 // 2", {}, -4.0),
    ("-7.5 % 2", {}, 0.5),
    ("7.5 % -2", {}, -0.5),
    ("7 // 2.0", {}, 3.0),
    ("7.0 % 2", {}, 1.0),
    ("-0.0 // 1", {}, -0.0),
    ("x // 1", {"x": NAN}, NAN),
    ("5 % x", {"x": NAN}, NAN),
    ("2.0 ** 4000000", {}, INF),
    ("2 ** 0.5", {}, 2**0.5),
    ("(-8) ** (1/3)", {}, NAN),
    ("x ** 0", {"x": NAN}, 1.0),
    ("x ** 0.0", {"x": NAN}, 1.0),
    ("0.0 ** -1", {}, INF),
    ("-0.0 ** -1", {}, -INF),
    ("4000000.0 ** 2", {}, 1.6e13),
    ("x ** 2", {"x": NAN}, NAN),
    ("2 ** x", {"x": NAN}, NAN),
    ("(-4000000.0) ** -4000000.0", {}, 0.0),
    ("True ** 0.5", {}, 1.0),
]

REFUSAL_CASES = [
    ("1 / 0", {}, refused("1 / 0")),
    ("7 / 0", {}, refused("7 / 0")),
    ("1 / 0.0", {}, refused("1 / 0.0")),
    ("1 / -0.0", {}, refused("1 / -0.0")),
    ("1 / False", {}, refused("1 / False")),
    ("True / False", {}, refused("True / False")),
    ("x / 0", {"x": NAN}, refused("nan / 0")),
    ("2.5 / (2 ** 64 - 2 ** 64)", {}, refused("2.5 / 0")),
    ("a / 0", {"a": 2**200}, refused(f"{2**200} / 0")),
    ("7 // 0", {}, refused("7 // 0")),
    ("7 % 0", {}, refused("7 % 0")),
    ("True // False", {}, refused("1 // 0")),
    ("True % False", {}, refused("1 % 0")),
    ("a // (2 ** 64 - 2 ** 64)", {"a": -(2**200)}, refused(f"{-(2**200)} // 0")),
    ("a % 0", {"a": MIN64}, refused(f"{MIN64} % 0")),
    ("7 // 0.0", {}, refused("7.0 // 0.0")),
    ("7 % -0.0", {}, refused("7.0 % -0.0")),
    ("True // 0.0", {}, refused("1.0 // 0.0")),
    ("x // 0.0", {"x": NAN}, refused("nan // 0.0")),
    ("1e16 % 0.0", {}, refused("1e+16 % 0.0")),
    ("0.0 // False", {}, refused("0.0 // 0.0")),
    ("a // 0.0", {"a": 2**1100}, refused("inf // 0.0")),
    ("5000000 ** 2", {}, too_high("5000000 ** 2")),
    ("2 ** 4000001", {}, too_high("2 ** 4000001")),
    ("4000001 ** 0", {}, too_high("4000001 ** 0")),
    ("(-4000001) ** 2", {}, too_high("-4000001 ** 2")),
    ("2 ** -4000001", {}, too_high("2 ** -4000001")),
    ("True ** 4000001", {}, too_high("1 ** 4000001")),
    ("a ** b", {"a": 2**200, "b": 2**200}, too_high(f"{2**200} ** {2**200}")),
    ("2 ** 4000000.5", {}, too_high("2.0 ** 4000000.5")),
    ("4000000.5 ** 1", {}, too_high("4000000.5 ** 1.0")),
    ("(10 ** 400) ** 0.5", {}, too_high("inf ** 0.5")),
    ("x ** 2", {"x": -INF}, too_high("-inf ** 2.0")),
    ("1.0 ** x", {"x": INF}, too_high("1.0 ** inf")),
]


@pytest.mark.parametrize("expr, names, expected", INTEGER_CASES + TEXT_CASES + FLOAT_CASES + REFUSAL_CASES)
def test_arithmetic_table(expr, names, expected):
    check(expr, names, expected)


def test_large_power_is_exact():
    assert fast_eval("2 ** 4000000", {}) == 2**4000000
    assert fast_eval("(-3) ** 4001", {}) == (-3) ** 4001


def test_largest_allowed_power_computes():
    result = fast_eval("4000000 ** 4000000", {})
    assert result.bit_length() == math.floor(4000000 * math.log2(4000000)) + 1
    prime = 2**61 - 1
    assert result % prime == pow(4000000, 4000000, prime)


integers = integers_near_edges()

INTEGER_OPERATORS = {"+": operator.add, "-": operator.sub, "*": operator.mul, "//": operator.floordiv, "%": operator.mod}


@pytest.mark.parametrize("op", sorted(INTEGER_OPERATORS))
@given(a=integers, b=integers)
def test_integer_arithmetic_agrees_with_python(op, a, b):
    assume(op not in ("//", "%") or b != 0)
    assert same_value(fast_eval(f"a {op} b", {"a": a, "b": b}), INTEGER_OPERATORS[op](a, b))


@pytest.mark.parametrize("op", sorted(INTEGER_OPERATORS))
@given(a=integers, b=integers)
def test_literal_operands_agree_with_names(op, a, b):
    # A literal and a name holding the same integer give the same result.
    assume(op not in ("//", "%") or b != 0)
    assert fast_eval(f"({a}) {op} ({b})", {}) == fast_eval(f"a {op} b", {"a": a, "b": b})


@given(a=st.integers(-50, 50) | st.integers(-4000000, 4000000), b=st.integers(0, 130))
def test_integer_power_agrees_with_python(a, b):
    assert same_value(fast_eval("a ** b", {"a": a, "b": b}), a**b)


@given(a=st.integers(-(2**60), 2**60), b=st.integers(-(2**60), 2**60))
def test_true_division_goes_through_doubles(a, b):
    assume(b != 0)
    assert same_value(fast_eval("a / b", {"a": a, "b": b}), float(a) / float(b))


finite = st.floats(allow_nan=False, allow_infinity=False)


@pytest.mark.parametrize("op", ["+", "-", "*"])
@given(a=finite, b=finite | st.integers(-(2**70), 2**70))
def test_float_arithmetic_is_ieee(op, a, b):
    expected = {"+": a + float(b), "-": a - float(b), "*": a * float(b)}[op]
    assert same_value(fast_eval(f"a {op} b", {"a": a, "b": b}), expected)


# Floor division and remainder of floats, as the language gives them: four
# separately rounded steps (divide, floor, multiply, subtract), where Python
# corrects its remainder from fmod. PYTHON stands for Python's own result;
# the other entries are where the two differ.
PYTHON = "Python's own"
FLOAT_FLOOR_ROWS = [
    # (a, b, a // b, a % b)
    (7.5, 2.0, PYTHON, PYTHON),
    (-7.5, 2.0, PYTHON, PYTHON),
    (7.5, -2.0, PYTHON, PYTHON),
    (-7.5, -2.0, PYTHON, PYTHON),
    (0.3, 0.1, PYTHON, PYTHON),
    (1e-300, 1e300, PYTHON, PYTHON),
    (5e-324, 1.0, PYTHON, PYTHON),
    (1.5, 7, PYTHON, PYTHON),
    (-7, 2.5, PYTHON, PYTHON),
    # signs of zero: Python gives a zero remainder the divisor's sign
    (0.0, 1.0, PYTHON, PYTHON),
    (-0.0, 1.0, PYTHON, PYTHON),
    (0.0, -1.0, PYTHON, 0.0),
    (-0.0, -1.0, PYTHON, 0.0),
    (6.0, 3.0, PYTHON, PYTHON),
    (-6.0, 3.0, PYTHON, PYTHON),
    (6.0, -3.0, PYTHON, 0.0),
    # tiny values whose remainder rounds to the divisor itself
    (-1e-20, 1.0, PYTHON, PYTHON),
    (1e-20, -1.0, PYTHON, PYTHON),
    (-5e-324, 1.0, PYTHON, PYTHON),
    (-1e-300, 1e300, -0.0, -1e-300),
    # a quotient rounded before the floor
    (3.0, 0.1, 30.0, 0.0),
    (-3.0, 0.1, PYTHON, 0.0),
    (1e16, 3.0, PYTHON, 0.0),
    (2.0**53 + 2, 3.0, 3002399751580331.0, 2.0),
    (1e308, 1e-308, PYTHON, -INF),
    # infinities
    (1.0, INF, PYTHON, NAN),
    (-1.0, INF, -0.0, NAN),
    (1.0, -INF, -0.0, NAN),
    (INF, 1.0, INF, PYTHON),
    (-INF, -1.0, INF, PYTHON),
    (INF, INF, PYTHON, PYTHON),
    # NaN
    (NAN, 2.0, PYTHON, PYTHON),
    (2.0, NAN, PYTHON, PYTHON),
]


def row_id(value):
    return repr(value) if isinstance(value, (int, float)) else "py"


@pytest.mark.parametrize("a, b, quotient, remainder", FLOAT_FLOOR_ROWS, ids=row_id)
def test_float_floor_division_and_remainder(a, b, quotient, remainder):
    for op, python_op, expected in (("//", operator.floordiv, quotient), ("%", operator.mod, remainder)):
        python = python_op(a, b)
        if expected is PYTHON:
            expected = python
        else:  # the row says where the language departs from Python
            assert not same_value(expected, python), f"{a!r} {op} {b!r} agrees with Python's {python!r}"
        assert same_value(fast_eval(f"a {op} b", {"a": a, "b": b}), expected), f"{a!r} {op} {b!r}"


# A refused operand can be an allowed integer of millions of digits: the
# refusal names its size instead of writing it out, and answers at once.
HUGE_OPERAND_REFUSALS = [
    ("x ** 2", "NumberTooHigh", "Sorry! I don't want to evaluate <integer of 20001 bits> ** 2"),
    ("2 ** x", "NumberTooHigh", "Sorry! I don't want to evaluate 2 ** <integer of 20001 bits>"),
    ("x << 10001", "NumberTooHigh", "Sorry! I don't want to evaluate <integer of 20001 bits> << 10001"),
    ("x // 0", "InvalidExpression", "Sorry, I don't want to evaluate <integer of 20001 bits> // 0"),
    ("-x % 0", "InvalidExpression", "Sorry, I don't want to evaluate <integer of 20001 bits> % 0"),
    ("x / 0", "InvalidExpression", "Sorry, I don't want to evaluate <integer of 20001 bits> / 0"),
]


@pytest.mark.parametrize("expr, cls, message", HUGE_OPERAND_REFUSALS)
def test_huge_operands_are_named_by_size_in_refusals(expr, cls, message):
    check(expr, {"x": 2**20000}, Raises(cls, message))


def test_operands_up_to_the_message_digit_limit_are_written_out():
    check("x // 0", {"x": 10**4299}, Raises("InvalidExpression", f"Sorry, I don't want to evaluate {'1' + '0' * 4299} // 0"))
