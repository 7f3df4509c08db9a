"""Python expressions the language refuses, as the README lists them, with
cases drawn from CPython's own tests of formatting and of int() and float():
each would evaluate in Python, and each is refused here with a fixed message."""

import pytest

from conftest import Raises, check

WRONG_OPERANDS = Raises("InvalidExpression", "Sorry, unsupported operand type for arithmetic")


def wrong_count(function):
    return Raises("InvalidExpression", f"Sorry, wrong number of arguments to {function}()")


@pytest.mark.parametrize(
    "expr, expected",
    [
        # printf-style formatting: % on a text is not the modulo operator
        ("'%d' % 42", WRONG_OPERANDS),
        ("'%s and %s' % ('a', 'b')", WRONG_OPERANDS),
        ("'%x' % 255", WRONG_OPERANDS),
        ("'%.2f' % 3.14159", WRONG_OPERANDS),
        ("'%(a)s' % {'a': 1}", WRONG_OPERANDS),
        ("'100%%' % ()", WRONG_OPERANDS),
        # int() with a base: int takes one argument (0xff is the literal)
        ("int('ff', 16)", wrong_count("int")),
        ("int('0x1f', 0)", wrong_count("int")),
        ("int('101', 2)", wrong_count("int")),
        ("int('z', 36)", wrong_count("int")),
        # int() and float() without an argument (Python: 0 and 0.0)
        ("int()", wrong_count("int")),
        ("float()", wrong_count("float")),
    ],
)
def test_refused_though_python_evaluates_it(expr, expected):
    eval(compile(expr, "<refused>", "eval"), {"__builtins__": {"int": int, "float": float}})
    check(expr, {}, expected)
