"""The twelve built-in functions, through fast_eval."""

import ast
import math
import os
import threading

import pytest
import simpleeval
from hypothesis import given, settings
from hypothesis import strategies as st

from conftest import Raises, check, integers_near_edges, same_value, too_high
from bron_simpleeval import fast_eval

NAN = float("nan")
INF = float("inf")
INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)


def wrong_count(name):
    return Raises("InvalidExpression", f"Sorry, wrong number of arguments to {name}()")


def invalid(message):
    return Raises("InvalidExpression", message)


ARGUMENT_COUNT_CASES = [
    ("int()", {}, wrong_count("int")),
    ("int('x', 2)", {}, wrong_count("int")),  # the count is checked before the argument
    ("float(1, 2)", {}, wrong_count("float")),
    ("str()", {}, wrong_count("str")),
    ("bool()", {}, wrong_count("bool")),
    ("bool(1, 2)", {}, wrong_count("bool")),
    ("abs()", {}, wrong_count("abs")),
    ("abs('x', 'y')", {}, wrong_count("abs")),
    ("round()", {}, wrong_count("round")),
    ("round(1, 2, 3)", {}, wrong_count("round")),
    ("len()", {}, wrong_count("len")),
    ("len('a', 'b')", {}, wrong_count("len")),
    ("sum()", {}, wrong_count("sum")),
    ("sum([1], 0, 0)", {}, wrong_count("sum")),
    ("rand(1)", {}, wrong_count("rand")),
    ("randint()", {}, wrong_count("randint")),
    ("randint(1, 6)", {}, wrong_count("randint")),
    ("max(1, 2, 3, 4, 5, 6, 7, 8)", {}, 8),  # min and max take any number
    # built-in names are exact and case-sensitive
    ("Int(1)", {}, Raises("FunctionNotDefined", "Function 'Int' not defined, for expression 'Int(1)'.")),
    ("randInt(1)", {}, Raises("FunctionNotDefined", "Function 'randInt' not defined, for expression 'randInt(1)'.")),
    ("print(1)", {}, Raises("FunctionNotDefined", "Function 'print' not defined, for expression 'print(1)'.")),
]

INT_CASES = [
    ("int(True)", {}, 1),
    ("int(False)", {}, 0),
    ("int(7)", {}, 7),
    ("int(x)", {"x": 2**100}, 2**100),
    ("int(x)", {"x": -(2**127)}, -(2**127)),
    ("int(-2.9)", {}, -2),
    ("int(2.9)", {}, 2),
    ("int(-0.0)", {}, 0),
    ("int(1e19)", {}, INT64_MAX),
    ("int(1e300)", {}, INT64_MAX),
    ("int(-1e300)", {}, INT64_MIN),
    ("int(x)", {"x": -(2.0**63)}, INT64_MIN),
    ("int(x)", {"x": 2.0**62}, 2**62),
    ("int(x)", {"x": INF}, INT64_MAX),
    ("int(x)", {"x": -INF}, INT64_MIN),
    ("int(x)", {"x": NAN}, 0),
    # texts: White_Space trimmed, sign, digits, underscores after the first digit
    ("int(' 42 ')", {}, 42),
    ("int(s)", {"s": "\u00a042"}, 42),
    ("int(s)", {"s": "\u3000\t7\u2003\n"}, 7),
    ("int('+7')", {}, 7),
    ("int('-0')", {}, 0),
    ("int('007')", {}, 7),
    ("int('1_000')", {}, 1000),
    ("int('1__0_')", {}, 10),
    ("int('-9223372036854775808')", {}, INT64_MIN),
    ("int('9223372036854775808')", {}, 2**63),
    ("int('-170141183460469231731687303715884105728')", {}, -(2**127)),
    ("int('170141183460469231731687303715884105728')", {}, 2**127),
    ("int('99999999999999999999999999999999999999999')", {}, 99999999999999999999999999999999999999999),
    ("int(s)", {"s": "1_" * 30 + "0"}, int("1" * 30 + "0")),
    ("int('_1')", {}, invalid("invalid literal for int() with base 10: '_1'")),
    ("int('1.5')", {}, invalid("invalid literal for int() with base 10: '1.5'")),
    ("int('')", {}, invalid("invalid literal for int() with base 10: ''")),
    ("int('-')", {}, invalid("invalid literal for int() with base 10: '-'")),
    ("int('+-1')", {}, invalid("invalid literal for int() with base 10: '+-1'")),
    ("int('-_1')", {}, invalid("invalid literal for int() with base 10: '-_1'")),
    ("int('- 1')", {}, invalid("invalid literal for int() with base 10: '- 1'")),
    ("int('1 2')", {}, invalid("invalid literal for int() with base 10: '1 2'")),
    ("int('1e3')", {}, invalid("invalid literal for int() with base 10: '1e3'")),
    ("int('0x10')", {}, invalid("invalid literal for int() with base 10: '0x10'")),
    ("int(' x ')", {}, invalid("invalid literal for int() with base 10: ' x '")),
    # only ASCII digits, only White_Space around them
    ("int(s)", {"s": "\u0663"}, invalid("invalid literal for int() with base 10: '\u0663'")),
    ("int(s)", {"s": "\x1c7"}, invalid("invalid literal for int() with base 10: '\x1c7'")),
    ("int([1])", {}, invalid("int() argument must be a string or a number")),
    ("int(None)", {}, invalid("int() argument must be a string or a number")),
]

FLOAT_CASES = [
    ("float(True)", {}, 1.0),
    ("float(False)", {}, 0.0),
    ("float(3)", {}, 3.0),
    ("float(x)", {"x": 2**53 + 1}, 2.0**53),
    ("float(x)", {"x": 2**1024}, INF),
    ("float(x)", {"x": -(2**1024)}, -INF),
    ("float(10**400)", {}, INF),
    ("float(x)", {"x": -0.0}, -0.0),
    ("float(' 1.5 ')", {}, 1.5),
    ("float(s)", {"s": "\u00a01.5\u2028"}, 1.5),
    ("float('1.')", {}, 1.0),
    ("float('.5')", {}, 0.5),
    ("float('-0')", {}, -0.0),
    ("float('+1E+5')", {}, 1e5),
    ("float('1e-5')", {}, 1e-5),
    ("float('2.675')", {}, 2.675),
    ("float('2.4703282292062328e-324')", {}, 5e-324),
    ("float('1e400')", {}, INF),
    ("float('0.001e312')", {}, INF),
    ("float('0.001e311')", {}, 1e308),
    ("float('-1e400')", {}, -INF),
    ("float('1e-400')", {}, 0.0),
    ("float('-1e-400')", {}, -0.0),
    ("float('1000e-330')", {}, 1e-327),
    ("float('0e99999999999999999999')", {}, 0.0),
    ("float('-INF')", {}, -INF),
    ("float('Infinity')", {}, INF),
    ("float('+iNfInItY')", {}, INF),
    ("float(' nan ')", {}, NAN),
    ("float('1_0')", {}, invalid("could not convert string to float: '1_0'")),
    ("float('')", {}, invalid("could not convert string to float: ''")),
    ("float('.')", {}, invalid("could not convert string to float: '.'")),
    ("float('1e')", {}, invalid("could not convert string to float: '1e'")),
    ("float('e5')", {}, invalid("could not convert string to float: 'e5'")),
    ("float('1 e5')", {}, invalid("could not convert string to float: '1 e5'")),
    ("float('+-1')", {}, invalid("could not convert string to float: '+-1'")),
    ("float('0x10')", {}, invalid("could not convert string to float: '0x10'")),
    ("float('infinit')", {}, invalid("could not convert string to float: 'infinit'")),
    ("float(' nan1 ')", {}, invalid("could not convert string to float: ' nan1 '")),
    ("float(None)", {}, invalid("float() argument must be a string or a number")),
    ("float([1.0])", {}, invalid("float() argument must be a string or a number")),
]

STR_BOOL_CASES = [
    ("str('a')", {}, "a"),
    ("str(['a'])", {}, "['a']"),
    ("str(2.0)", {}, "2.0"),
    ("str(None)", {}, "None"),
    ("str(x)", {"x": 2**100}, str(2**100)),
    ("bool([])", {}, False),
    ("bool('0')", {}, True),
    ("bool(x)", {"x": NAN}, True),
    ("bool(-0.0)", {}, False),
    ("bool(None)", {}, False),
    ("bool({0: 0})", {}, True),
]

ABS_CASES = [
    ("abs(True)", {}, 1),
    ("abs(False)", {}, 0),
    ("abs(-5)", {}, 5),
    ("abs(-9223372036854775807 - 1)", {}, 2**63),
    ("abs(x)", {"x": INT64_MIN}, 2**63),
    ("abs(x)", {"x": -(2**100)}, 2**100),
    ("abs(x)", {"x": -(2**127)}, 2**127),
    ("abs(x)", {"x": -(2**200)}, 2**200),
    ("abs(x)", {"x": 2**200}, 2**200),
    ("abs(-0.0)", {}, 0.0),
    ("abs(-1.5)", {}, 1.5),
    ("abs(x)", {"x": -INF}, INF),
    ("abs(x)", {"x": NAN}, NAN),
    ("abs('x')", {}, invalid("bad operand type for abs()")),
    ("abs(None)", {}, invalid("bad operand type for abs()")),
]

ROUND_CASES = [
    # halves of the scaled double go to the even neighbour
    ("round(2.5)", {}, 2),
    ("round(3.5)", {}, 4),
    ("round(-2.5)", {}, -2),
    ("round(-0.4)", {}, 0),
    ("round(2.5, 0)", {}, 2.0),
    ("round(-0.4, 0)", {}, -0.0),  # a zero keeps the sign of x
    ("round(1.25, 1)", {}, 1.2),
    ("round(0.125, 2)", {}, 0.12),
    ("round(2.675, 2)", {}, 2.67),  # 2.67499999999999982236431605997495353221893310546875
    ("round(56294995342131.5, 3)", {}, 56294995342131.5),
    ("round(0.5, 0)", {}, 0.0),
    ("round(-0.5, 0)", {}, -0.0),
    ("round(5e-324, 323)", {}, 0.0),
    ("round(1e-320, 323)", {}, 1e-320),
    ("round(-4.0, -1)", {}, -0.0),
    ("round(1e300, -299)", {}, 1e300),
    ("round(x, -1)", {"x": 1.7976931348623157e308}, 1.7976931348623157e308),
    # rounded beyond the double range, where Python raises OverflowError
    ("round(x, -308)", {"x": 1.7976931348623157e308}, too_high("round(1.7976931348623157e+308, -308)")),
    ("round(x, -307)", {"x": -1.7976931348623157e308}, too_high("round(-1.7976931348623157e+308, -307)")),
    ("round(1234.5, -2)", {}, 1200.0),
    ("round(1.5, True)", {}, 1.5),
    ("round(1.25, 4294967297)", {}, 1.25),  # ndigits beyond 32 bits saturates, never wraps
    ("round(1.5, 4294967296)", {}, 1.5),
    # integers stay as they are to ndigits >= 0, and round to tens,
    # hundreds, ... to a negative one, halves to the even multiple
    ("round(7, 2)", {}, 7),
    ("round(x, 0)", {"x": 2**100}, 2**100),
    ("round(1234, -2)", {}, 1200),
    ("round(-7, -1)", {}, -10),
    ("round(25, -1)", {}, 20),
    ("round(35, -1)", {}, 40),
    ("round(-25, -1)", {}, -20),
    ("round(True, -1)", {}, 0),
    ("round(x, -5)", {"x": 2**100}, 1267650600228229401496703200000),
    ("round(x, -38)", {"x": 2**127}, 2 * 10**38),
    ("round(x, -19)", {"x": -(2**63)}, -(10**19)),
    ("round(x, -1000)", {"x": 3**5000}, round(3**5000, -1000)),
    ("round(x, -3000)", {"x": -(3**5000)}, 0),
    ("round(x, -x)", {"x": 10**30}, 0),
    ("round(True)", {}, 1),
    ("round(False, 3)", {}, 0),
    # without ndigits the result is an int saturated to 64 bits
    ("round(x)", {"x": INF}, INT64_MAX),
    ("round(x)", {"x": -INF}, INT64_MIN),
    ("round(x)", {"x": NAN}, 0),
    ("round(1e300)", {}, INT64_MAX),
    ("round(x, 2)", {"x": INF}, INF),
    ("round(x, 2)", {"x": NAN}, NAN),
    # digits beyond the reach of a double leave x alone; far to the left, a zero of x's sign
    ("round(1.5, 400)", {}, 1.5),
    ("round(1e300, 20)", {}, 1e300),
    ("round(1.5, -400)", {}, 0.0),
    ("round(-1.5, -400)", {}, -0.0),
    ("round(1.5, 2147483647)", {}, 1.5),
    ("round(-1.5, -2147483648)", {}, -0.0),
    # ndigits is checked first, and must be an integer of any width
    ("round(1.5, 1.0)", {}, invalid("round() second argument must be an integer")),
    ("round(1.5, 2**70)", {}, 1.5),
    ("round(1.5, x)", {"x": 2**64}, 1.5),
    ("round(1.5, -x)", {"x": 2**64}, 0.0),
    ("round('a', 'b')", {}, invalid("round() second argument must be an integer")),
    ("round('a')", {}, invalid("type cannot be rounded")),
    ("round(None, 1)", {}, invalid("type cannot be rounded")),
]

MIN_MAX_CASES = [
    ("min(3, 1, 2)", {}, 1),
    ("max([1, 5, 3])", {}, 5),
    ("max((2,))", {}, 2),
    ("min({3, 1})", {}, 1),
    ("max('b', 'a')", {}, "b"),
    ("max('abc')", {}, "abc"),  # one non-sequence argument stands for itself
    ("min(5)", {}, 5),
    ("max({1: 2})", {}, {1: 2}),
    ("max([[1, 2], [1, 3]])", {}, [1, 3]),
    ("max([1, 2], [1, 3])", {}, [1, 3]),
    ("max([[1]])", {}, [1]),
    # the first of equal extremes wins
    ("max(1, 1.0)", {}, 1),
    ("min(1.0, True)", {}, 1.0),
    ("max(0, -0.0, False)", {}, 0),
    ("min(x, -5)", {"x": -(2**100)}, -(2**100)),
    ("max(1, 'a')", {}, invalid("Sorry, unsupported operand types for comparison")),
    ("max(x, 1)", {"x": NAN}, invalid("Sorry, cannot compare NaN")),
    ("min()", {}, invalid("min() arg is an empty sequence")),
    ("max([])", {}, invalid("max() arg is an empty sequence")),
    ("min(())", {}, invalid("min() arg is an empty sequence")),
]

LEN_CASES = [
    ("len('héllo')", {}, 5),
    ("len(s)", {"s": "a\U0001f600b"}, 3),
    ("len('')", {}, 0),
    ("len([1, [2, 3]])", {}, 2),
    ("len((1,))", {}, 1),
    ("len({1, 2, 1.0})", {}, 2),
    ("len({1: 2, 3: 4})", {}, 2),
    ("len(5)", {}, invalid("object has no len()")),
    ("len(None)", {}, invalid("object has no len()")),
    ("len(1.5)", {}, invalid("object has no len()")),
]

SUM_CASES = [
    ("sum([])", {}, 0),
    ("sum([], 5)", {}, 5),
    ("sum([], 'x')", {}, "x"),
    ("sum((1, 2), 10)", {}, 13),
    ("sum({1, 2})", {}, 3),
    ("sum([1, 2.5])", {}, 3.5),
    ("sum([True, True])", {}, 2),
    ("sum([x, x])", {"x": 2**62}, 2**63),
    ("sum(['a', 'b'], '')", {}, "ab"),
    ("sum(['a'])", {}, invalid("Sorry, unsupported operand type for arithmetic")),
    ("sum([[1], [2]], [])", {}, invalid("Sorry, unsupported operand type for arithmetic")),
    (
        "sum([s, s], '')",
        {"s": "a" * 60000},
        Raises("IterableTooLong", "Sorry, adding those two together would make something too long."),
    ),
    ("sum('abc')", {}, invalid("sum() argument must be iterable")),
    ("sum({1: 2})", {}, invalid("sum() argument must be iterable")),
    ("sum(5, 0)", {}, invalid("sum() argument must be iterable")),
]

RANDOM_ERROR_CASES = [
    ("randint('5')", {}, invalid("Sorry, expected a number")),
    ("randint(None)", {}, invalid("Sorry, expected a number")),
    ("randint(0)", {}, 0),
    ("randint(1)", {}, 0),
    ("randint(x)", {"x": NAN}, 0),
]


@pytest.mark.parametrize(
    "expr, names, expected",
    ARGUMENT_COUNT_CASES
    + INT_CASES
    + FLOAT_CASES
    + STR_BOOL_CASES
    + ABS_CASES
    + ROUND_CASES
    + MIN_MAX_CASES
    + LEN_CASES
    + SUM_CASES
    + RANDOM_ERROR_CASES,
)
def test_builtin(expr, names, expected):
    check(expr, names, expected)


# ---------------------------------------------------------------- round(x, n) as Python rounds

ROUND_FLOATS = [
    0.0, -0.0, 5e-324, -5e-324, 1e-320, 2.2250738585072014e-308, 1e-300, 0.125, 0.5, -0.5, 1.5, 2.5, -2.5,
    2.675, 0.285, 1.005, 1234.5, -1234.5, 56294995342131.5, 2.0**52 + 0.5, 2.0**53, 2.0**63, 1e22, 9.5e22,
    1e300, 1.7976931348623157e308, -1.7976931348623157e308, INF, -INF, NAN,
]
ROUND_PLACES = [
    -400, -309, -308, -307, -300, -30, -23, -22, -19, -16, -2, -1, 0, 1, 2, 3, 15, 16, 17, 22, 23, 50, 308, 309,
    322, 323, 324, 400, 2**31, -(2**31),
]
ROUND_INTEGERS = [
    0, 5, 15, 25, -25, 35, -7, 1234, 95, 2**53 + 1, 2**63 - 1, -(2**63), 2**63, 10**19 + 5 * 10**18, 2**127,
    -(2**127), 2**128, 10**40 + 5 * 10**9, 2**1000, -(3**700),
]
ROUND_INTEGER_PLACES = [1, 0, -1, -2, -9, -10, -18, -19, -20, -38, -39, -40, -100, -300, -302, -1000]


def python_round_agrees(x, n):
    """The language's round(x, n) is Python's: the same value, NaN and the
    sign of zero included, or NumberTooHigh where Python raises
    OverflowError."""
    try:
        expected = round(x, n)
    except OverflowError:
        with pytest.raises(simpleeval.NumberTooHigh):
            fast_eval("round(x, n)", {"x": x, "n": n})
        return True
    return same_value(fast_eval("round(x, n)", {"x": x, "n": n}), expected)


@pytest.mark.parametrize("x", ROUND_FLOATS, ids=repr)
def test_round_float_table(x):
    assert [n for n in ROUND_PLACES if not python_round_agrees(x, n)] == []


@pytest.mark.parametrize("x", ROUND_INTEGERS, ids=repr)
def test_round_integer_table(x):
    assert [n for n in ROUND_INTEGER_PLACES if not python_round_agrees(x, n)] == []


@given(x=st.floats() | st.sampled_from(ROUND_FLOATS), n=st.integers(-330, 330) | st.integers(-25, 25))
def test_round_float_agrees_with_python(x, n):
    assert python_round_agrees(x, n)


# Halfway cases written in decimal, which the nearest double leaves above or below the half.
decimal_halves = st.builds(lambda digits, n: float(f"{digits}5e{-n - 1}"), st.integers(-(10**17), 10**17), st.integers(-25, 25))


@given(x=decimal_halves, n=st.integers(-25, 25))
def test_round_decimal_halves_agrees_with_python(x, n):
    assert python_round_agrees(x, n)


@given(x=integers_near_edges(), n=st.integers(-45, 3) | st.integers(-1500, 0))
def test_round_integer_agrees_with_python(x, n):
    assert python_round_agrees(x, n)


@pytest.mark.parametrize(
    "text, negative",
    [("nan", False), ("+nan", False), ("-nan", False), ("-NaN", True), ("-NAN", True), ("+NaN", False)],
)
def test_float_nan_sign(text, negative):
    result = fast_eval("float(s)", {"s": text})
    assert math.isnan(result)
    assert (math.copysign(1.0, result) < 0) == negative


def test_int_of_a_text_beyond_pythons_digit_limit():
    # 5000 digits: more than Python's own int(str) converts by default.
    assert fast_eval("int(s)", {"s": "-" + "7" * 5000}) == -(7 * (10**5000 - 1) // 9)


# --- int() and float() of texts against Python's own parsers ---

# Characters that are White_Space and that Python's str.strip() also removes.
WHITE_SPACE = " \t\n\r\x0b\x0c\u00a0\u2003\u3000"


def python_result(parse, text):
    try:
        return parse(text)
    except ValueError:
        return None


PARSE_MESSAGES = {
    "int": "invalid literal for int() with base 10: '{}'",
    "float": "could not convert string to float: '{}'",
}


def language_result(builtin, text):
    """The value of builtin(text), or None when it refuses the text with its message."""
    try:
        return fast_eval(f"{builtin}(s)", {"s": text})
    except simpleeval.InvalidExpression as error:
        assert type(error) is simpleeval.InvalidExpression
        assert str(error) == PARSE_MESSAGES[builtin].format(text)
        return None


spaces = st.text(alphabet=WHITE_SPACE, max_size=3)
digit_groups = st.lists(st.text(alphabet="0123456789", min_size=1, max_size=12), min_size=1, max_size=4)
python_integer_texts = st.builds(
    lambda before, sign, groups, after: before + sign + "_".join(groups) + after,
    spaces,
    st.sampled_from(["", "+", "-"]),
    digit_groups,
    spaces,
)


@settings(deadline=None)
@given(python_integer_texts)
def test_int_of_text_agrees_with_python(text):
    assert same_value(fast_eval("int(s)", {"s": text}), int(text))


@settings(deadline=None)
@given(st.text(alphabet="0123456789_+- \t\u00a0ex", max_size=12))
def test_int_accepts_what_python_accepts(text):
    expected = python_result(int, text)
    actual = language_result("int", text)
    if expected is not None:
        assert same_value(actual, expected)
    elif "_" not in text:  # Python is stricter about underscores than the language
        assert actual is None


def same_float(actual, expected):
    if expected is not None and math.isnan(expected):
        return isinstance(actual, float) and math.isnan(actual)
    return same_value(actual, expected)


decimal_texts = st.builds(
    lambda before, sign, whole, point, fraction, exponent, after: (
        before + sign + whole + point + fraction + exponent + after
    ),
    spaces,
    st.sampled_from(["", "+", "-"]),
    st.text(alphabet="0123456789", max_size=25),
    st.sampled_from(["", "."]),
    st.text(alphabet="0123456789", max_size=25),
    st.one_of(
        st.just(""),
        st.builds(
            lambda mark, sign, value: f"{mark}{sign}{value}",
            st.sampled_from("eE"),
            st.sampled_from(["", "+", "-"]),
            st.integers(min_value=0, max_value=400),
        ),
    ),
    spaces,
)
float_words = st.builds(
    lambda sign, word, after: sign + "".join(c.upper() if up else c for c, up in zip(word[0], word[1])) + after,
    st.sampled_from(["", "+", "-", "--"]),
    st.sampled_from(["inf", "infinity", "nan", "infinit", "na"]).flatmap(
        lambda word: st.tuples(st.just(word), st.lists(st.booleans(), min_size=len(word), max_size=len(word)))
    ),
    spaces,
)
float_texts = st.one_of(
    decimal_texts,
    float_words,
    st.text(alphabet="0123456789.eE+- \u00a0infa", max_size=14),
)


@settings(max_examples=400, deadline=None)
@given(float_texts)
def test_float_of_text_agrees_with_python(text):
    # Python's float() would also take underscores and non-ASCII digits, which these texts never hold.
    assert same_float(language_result("float", text), python_result(float, text))


# --- rand and randint ---


def draws(expr, count, names=None):
    return [fast_eval(expr, names or {}) for _ in range(count)]


def test_rand_draws_multiples_of_two_to_minus_52_in_unit_interval():
    values = draws("rand()", 2000)
    assert all(type(v) is float and 0.0 <= v < 1.0 for v in values)
    assert all((v * 2.0**52).is_integer() for v in values)
    assert len(set(values)) > 1990
    assert min(values) < 0.05 and max(values) > 0.95


@pytest.mark.parametrize(
    "expr, names, possible",
    [
        ("randint(6)", {}, set(range(6))),
        ("randint(-3)", {}, {-2, -1, 0}),
        ("randint(2.5)", {}, {0, 1, 2}),
        ("randint(True)", {}, {0}),
        ("randint(x)", {"x": 2**70}, None),
    ],
)
def test_randint_ranges(expr, names, possible):
    values = draws(expr, 600, names)
    assert all(type(v) is int for v in values)
    if possible is None:  # beyond 64 bits: saturated
        assert all(0 <= v <= INT64_MAX for v in values)
        assert max(values) == INT64_MAX
    else:
        assert set(values) == possible  # every outcome turns up in 600 draws


def test_randint_of_huge_floats_saturates():
    assert all(v in (0, INT64_MAX) for v in draws("randint(x)", 50, {"x": INF}))
    assert all(INT64_MIN <= v <= 0 for v in draws("randint(-1e300)", 50))


def test_threads_draw_different_sequences():
    sequences = {}

    def draw(key):
        sequences[key] = draws("rand()", 4)

    threads = [threading.Thread(target=draw, args=(key,)) for key in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    sequences["main"] = draws("rand()", 4)
    assert len({tuple(s) for s in sequences.values()}) == 3


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork()")
@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
def test_forked_child_does_not_repeat_the_parents_draws():
    fast_eval("rand()", {})  # the parent's generator exists before the fork
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.write(writer, repr(draws("rand()", 3)).encode())
        finally:
            os._exit(0)
    os.close(writer)
    child_draws = ast.literal_eval(os.read(reader, 4096).decode())
    os.close(reader)
    os.waitpid(child, 0)
    parent_draws = draws("rand()", 3)
    assert child_draws != parent_draws
    assert len(child_draws) == 3
