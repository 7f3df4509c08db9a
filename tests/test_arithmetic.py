"""The seven arithmetic operators: exact integers at every width, IEEE
floats, texts within the character limit, and the refusals."""

import math
import operator

import pytest
import simpleeval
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
    # the chain's own text grows in place under the same count of characters
    ("a + b + 'x'", {"a": "é" * 50000, "b": "€" * 49999}, "é" * 50000 + "€" * 49999 + "x"),
    ("a + b + 'x'", {"a": "é" * 50000, "b": "€" * 50000}, TOO_LONG_SUM),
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


finite = st.floats(allow_nan=False, allow_infinity=False)


@pytest.mark.parametrize("op", ["+", "-", "*"])
@given(a=finite, b=finite | st.integers(-(2**70), 2**70))
def test_float_arithmetic_is_ieee(op, a, b):
    expected = {"+": a + float(b), "-": a - float(b), "*": a * float(b)}[op]
    assert same_value(fast_eval(f"a {op} b", {"a": a, "b": b}), expected)


# ---------------------------------------------------------------- //, % and / as Python computes them

# The rows where dividing through rounded doubles went wrong.
DIVISION_ROWS = [
    ("5.0 % 1e-320", {}, 9.526e-321),
    ("1e300 % 1e-320", {}, 3.16e-321),
    ("1e22 % 0.7", {}, 0.15692866092049007),
    ("1 % 0.1", {}, 0.09999999999999995),
    ("1 // 0.1", {}, 9.0),
    ("0.0 % -1.0", {}, -0.0),
    ("-5.0 // x", {"x": INF}, -1.0),
    ("-1e-300 % 1e300", {}, 1e300),
    ("x / y", {"x": 10**400, "y": 10**399}, 10.0),
    ("2 ** 1100 / 2 ** 1000", {}, 1.2676506002282294e30),
    ("10 ** 30 / 10 ** 29", {}, 10.0),
    ("x / 3", {"x": 2**60 + 1}, 384307168202282325.0),
    ("x / 1", {"x": 2**1024 - 2**970 - 1}, 1.7976931348623157e308),
    ("1 / x", {"x": 2**1076}, 0.0),
    ("-1 / x", {"x": 2**1074}, -5e-324),
    ("0 / x", {"x": -(2**100)}, -0.0),
    # beyond the double range Python raises OverflowError
    ("x / 1", {"x": 2**1024 - 2**970}, too_high(f"{2**1024 - 2**970} / 1")),
    ("2 ** 1100 / 3", {}, too_high(f"{2**1100} / 3")),
    ("x / True", {"x": -(10**400)}, too_high(f"{-(10**400)} / True")),
    ("x / 2", {"x": 3**20000}, too_high("<integer of 31700 bits> / 2")),
]


@pytest.mark.parametrize("expr, names, expected", DIVISION_ROWS)
def test_division_rows(expr, names, expected):
    check(expr, names, expected)


# Operands at the edges of doubles and of the integer tiers; the tables take
# their expected results from Python's own operator.
FLOAT_EDGES = [
    0.0, -0.0, 5e-324, -5e-324, 1e-320, 2.2250738585072014e-308, 1e-300, 0.1, -0.1, 0.5, 0.7, 1.0, -1.0, 2.5,
    3.0, -7.5, 1e16, 2.0**53, 2.0**53 + 2, 1e22, 1e300, -1e300, 1.7976931348623157e308, INF, -INF, NAN,
]
# Integers that convert to a finite double; a larger one converts to an
# infinity beside a float, where Python raises.
DOUBLE_RANGE_INTEGERS = [
    0, 1, -1, 7, -7, 2**53 - 1, 2**53, 2**53 + 1, -(2**53) - 1, 2**63 - 1, 2**63, 2**63 + 1, -(2**63) - 1,
    2**1023, -(2**1024 - 2**970 - 1),
]
WIDE_INTEGERS = [
    3, 10**22, 10**29, 10**30, 2**127, -(2**127), 2**128 + 1, 10**308, 10**309, 2**1024 - 2**970, 2**1024,
    2**1074, 2**1075, 2**1076, -(10**399), 10**400, 3**1000 + 1,
]
# The language's error class where Python raises.
ERROR_FOR_PYTHONS = {ZeroDivisionError: simpleeval.InvalidExpression, OverflowError: simpleeval.NumberTooHigh}
PYTHON_DIVISION = {"//": operator.floordiv, "%": operator.mod, "/": operator.truediv}
PYTHON_OPERATORS = {"+": operator.add, "-": operator.sub, "*": operator.mul, **PYTHON_DIVISION}


def agrees_with_python(op, a, b):
    """The language's `a op b` is Python's: the same value (NaN and the sign
    of zero included), or the error class standing for Python's error."""
    try:
        expected = PYTHON_OPERATORS[op](a, b)
    except (ZeroDivisionError, OverflowError) as error:
        with pytest.raises(ERROR_FOR_PYTHONS[type(error)]):
            fast_eval(f"a {op} b", {"a": a, "b": b})
        return True
    return same_value(fast_eval(f"a {op} b", {"a": a, "b": b}), expected)


def disagreements(op, a, right_operands):
    return [(a, b) for b in right_operands if not agrees_with_python(op, a, b)]


FLOOR_OPERANDS = FLOAT_EDGES + DOUBLE_RANGE_INTEGERS


@pytest.mark.parametrize("op", ["//", "%"])
@pytest.mark.parametrize("a", FLOOR_OPERANDS, ids=repr)
def test_float_floor_division_and_remainder_table(op, a):
    right = FLOAT_EDGES if isinstance(a, int) else FLOOR_OPERANDS  # two integers divide exactly
    assert disagreements(op, a, right) == []


@pytest.mark.parametrize("a", FLOAT_EDGES + DOUBLE_RANGE_INTEGERS + WIDE_INTEGERS, ids=repr)
def test_true_division_table(a):
    right = FLOAT_EDGES + DOUBLE_RANGE_INTEGERS
    if not isinstance(a, float):
        right += WIDE_INTEGERS
    if a in WIDE_INTEGERS:
        right = [b for b in right if not isinstance(b, float)]
    assert disagreements("/", a, right) == []


@pytest.mark.parametrize("op", ["+", "-", "*", "/"])
@pytest.mark.parametrize("a", DOUBLE_RANGE_INTEGERS, ids=repr)
def test_an_integer_beside_a_float_table(op, a):
    # Both orders: the walk reads a machine-word integer beside a float as
    # the double nearest it, and leaves wider ones to the general rules.
    assert disagreements(op, a, FLOAT_EDGES) == []
    assert [b for b in FLOAT_EDGES if not agrees_with_python(op, b, a)] == []


# Pairs whose floor quotient or remainder once went through a rounded
# quotient: signs of zero, tiny values whose remainder rounds to the divisor
# itself, quotients rounded before the floor, infinities and NaN.
FLOAT_FLOOR_PAIRS = [
    (7.5, 2.0), (-7.5, 2.0), (7.5, -2.0), (-7.5, -2.0), (0.3, 0.1), (1e-300, 1e300), (5e-324, 1.0), (1.5, 7),
    (-7, 2.5), (0.0, 1.0), (-0.0, 1.0), (0.0, -1.0), (-0.0, -1.0), (6.0, 3.0), (-6.0, 3.0), (6.0, -3.0),
    (-1e-20, 1.0), (1e-20, -1.0), (-5e-324, 1.0), (-1e-300, 1e300), (3.0, 0.1), (-3.0, 0.1), (1e16, 3.0),
    (2.0**53 + 2, 3.0), (1e308, 1e-308), (-731.2715117751975, 6.9486747387446535), (1.0, INF), (-1.0, INF),
    (1.0, -INF), (INF, 1.0), (-INF, -1.0), (INF, INF), (NAN, 2.0), (2.0, NAN),
]


@pytest.mark.parametrize("op", ["//", "%"])
@pytest.mark.parametrize("a, b", FLOAT_FLOOR_PAIRS, ids=repr)
def test_float_floor_division_and_remainder_pairs(op, a, b):
    assert agrees_with_python(op, a, b)


doubles = st.floats() | st.sampled_from(FLOAT_EDGES)
double_range_integers = st.integers(-(2**1023), 2**1023) | st.sampled_from(DOUBLE_RANGE_INTEGERS) | st.integers(-(2**70), 2**70)
# Integers of every size, and pairs whose bit lengths differ by about as much
# as a double's exponent reaches.
scaled_integers = st.builds(operator.lshift, st.integers(-(2**70), 2**70), st.integers(0, 2200))
integers_of_every_size = integers_near_edges() | scaled_integers | st.sampled_from(WIDE_INTEGERS)


@pytest.mark.parametrize("op", ["//", "%"])
@given(a=doubles | double_range_integers, b=doubles | double_range_integers)
def test_float_floor_division_agrees_with_python(op, a, b):
    assume(isinstance(a, float) or isinstance(b, float))
    assert agrees_with_python(op, a, b)


@given(a=integers_of_every_size, b=integers_of_every_size)
def test_integer_true_division_agrees_with_python(a, b):
    assert agrees_with_python("/", a, b)


@given(a=doubles | double_range_integers, b=doubles | double_range_integers)
def test_true_division_with_floats_agrees_with_python(a, b):
    assert agrees_with_python("/", a, b)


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
