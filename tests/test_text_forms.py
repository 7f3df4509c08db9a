"""Text forms of values: str() of every variant, element texts inside
containers, shortest round-trip floats in Python's repr layout, integers of
every width in decimal."""

import math
import struct

import pytest
from hypothesis import example, given, strategies as st

from conftest import Raises, check
from bron_simpleeval import fast_eval

NAN = float("nan")
INF = float("inf")

DISPLAY_CASES = [
    ("str(True)", {}, "True"),
    ("str(False)", {}, "False"),
    ("str(None)", {}, "None"),
    ("str('x')", {}, "x"),
    ("str(x)", {"x": "it's \\ \n"}, "it's \\ \n"),
    ("str(['x'])", {}, "['x']"),
    ("str(('x',))", {}, "('x',)"),
    ("str(())", {}, "()"),
    ("str((1, 2))", {}, "(1, 2)"),
    ("str([])", {}, "[]"),
    ("str({})", {}, "{}"),
    ("str([1, 'a', [2.0, None], (1,), {}, {'k': 'v'}])", {}, "[1, 'a', [2.0, None], (1,), {}, {'k': 'v'}]"),
    ("str({1: 'a', 'b': [1.0]})", {}, "{1: 'a', 'b': [1.0]}"),
    ("str({1, 2})", {}, "{1, 2}"),
    ("str({'b', 'a', 'b'})", {}, "{'b', 'a'}"),
    ("str([x])", {"x": "it's"}, "['it's']"),
    ("str([True, None, -0.0, x])", {"x": NAN}, "[True, None, -0.0, nan]"),
    ("str([[[]], ((),)])", {}, "[[[]], ((),)]"),
    ("str({(1,): {2: [3]}})", {}, "{(1,): {2: [3]}}"),
    # integers of every width
    ("str(0)", {}, "0"),
    ("str(-1)", {}, "-1"),
    ("str(10 ** 20)", {}, "100000000000000000000"),
    ("str(-(2 ** 200))", {}, str(-(2**200))),
    ("str(x)", {"x": -(2**63)}, "-9223372036854775808"),
    ("str(x)", {"x": 2**63}, "9223372036854775808"),
    ("str(x)", {"x": -(2**127)}, str(-(2**127))),
    ("str(x)", {"x": 2**127 - 1}, str(2**127 - 1)),
    ("str(2 ** 64 - 2 ** 64)", {}, "0"),
    ("str(2 ** 64 - 2 ** 64 - 5)", {}, "-5"),
    ("str([2 ** 100, -(2 ** 100)])", {}, f"[{2**100}, {-(2**100)}]"),
    # floats
    ("str(1e16)", {}, "1e+16"),
    ("str(1e15)", {}, "1000000000000000.0"),
    ("str(123456789.0)", {}, "123456789.0"),
    ("str(0.1)", {}, "0.1"),
    ("str(0.0001)", {}, "0.0001"),
    ("str(0.00001)", {}, "1e-05"),
    ("str(1.5e-7)", {}, "1.5e-07"),
    ("str(-0.0)", {}, "-0.0"),
    ("str(0.0)", {}, "0.0"),
    ("str(1/3)", {}, "0.3333333333333333"),
    ("str(0.1 + 0.2)", {}, "0.30000000000000004"),
    ("str(1e300 * 1e300)", {}, "inf"),
    ("str(-1e300 * 1e300)", {}, "-inf"),
    ("str(x)", {"x": NAN}, "nan"),
    ("str(x)", {"x": -NAN}, "nan"),
    ("str(3.0)", {}, "3.0"),
    ("str(-2.0)", {}, "-2.0"),
    ("str(1200.0)", {}, "1200.0"),
    ("str(123.45)", {}, "123.45"),
    ("str(0.00123)", {}, "0.00123"),
    ("str(1e100)", {}, "1e+100"),
    ("str(x)", {"x": 5e-324}, "5e-324"),
    ("str(x)", {"x": 1.7976931348623157e308}, "1.7976931348623157e+308"),
    ("str(x)", {"x": 9999999999999998.0}, "9999999999999998.0"),
]


@pytest.mark.parametrize("expr, names, expected", DISPLAY_CASES)
def test_display_text(expr, names, expected):
    check(expr, names, expected)


# Bit patterns cover every double: normal, subnormal, both signs.
doubles = st.one_of(
    st.integers(0, 2**64 - 1).map(lambda bits: struct.unpack("<d", struct.pack("<Q", bits))[0]),
    st.floats(allow_nan=False),
    st.builds(lambda m, k: m * 10.0**k, st.floats(1.0, 10.0), st.integers(-6, 18)),
).filter(lambda x: not math.isnan(x))

POWERS_OF_TEN_EDGES = [s * 10.0**k * f for k in (-5, -4, 15, 16) for f in (1.0, 0.9999999999999999, 1.0000000000000002) for s in (1, -1)]


@given(x=doubles)
@example(x=5e-324)
@example(x=2.2250738585072014e-308)
@example(x=1e22)
@example(x=9007199254740993.0)
def test_float_text_is_python_repr(x):
    assert fast_eval("str(x)", {"x": x}) == repr(x)


@pytest.mark.parametrize("x", POWERS_OF_TEN_EDGES + [INF, -INF, 0.0, -0.0])
def test_float_text_in_a_floor_division_message(x):
    # The float // refusal writes its left operand as a float text, whatever
    # the built-ins do.
    check("x // 0.0", {"x": x}, Raises("InvalidExpression", f"Sorry, I don't want to evaluate {x!r} // 0.0"))


@given(x=doubles)
def test_float_text_through_modulo_message(x):
    check("x % -0.0", {"x": x}, Raises("InvalidExpression", f"Sorry, I don't want to evaluate {x!r} % -0.0"))


@given(n=st.one_of(st.integers(), st.integers(-(2**130), 2**130), st.integers(-(2**64), 2**64)))
def test_decimal_text_is_python_str(n):
    assert fast_eval("str(n)", {"n": n}) == str(n)
    assert fast_eval("str([n, (n,)])", {"n": n}) == str([n, (n,)])


def test_deeply_nested_container_text():
    nested = "[" * 1000 + "('a',)" + "]" * 1000
    assert fast_eval(f"str({nested})", {}) == nested
