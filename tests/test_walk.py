"""The walk: names, short-circuits, conditionals, displays, calls. (Depth:
test_nesting.py.)"""

import pytest

from conftest import Raises, check
from bron_simpleeval import fast_eval

NAN = float("nan")

WALK_CASES = [
    # names: exact, case-sensitive, untrimmed text in the error
    ("x", {"x": 3}, 3),
    ("X", {"x": 3}, Raises("NameNotDefined", "'X' is not defined for expression 'X'")),
    ("  y ", {}, Raises("NameNotDefined", "'y' is not defined for expression '  y '")),
    ("été", {"été": 1}, 1),
    # and / or give the deciding operand itself and skip the rest
    ("0 and y", {}, 0),
    ("1 or y", {}, 1),
    ("0 or ''", {}, ""),
    ("[] and 1", {}, []),
    ("1 and 2", {}, 2),
    ("1 and 2 and 0 and y", {}, 0),
    ("0 or 0.0 or None or 'z'", {}, "z"),
    ("0 or y", {}, Raises("NameNotDefined", "'y' is not defined for expression '0 or y'")),
    ("1 and 0 or 5", {}, 5),
    # not
    ("not []", {}, True),
    ("not '0'", {}, False),
    ("not 0.0", {}, True),
    ("not x", {"x": NAN}, False),
    ("not not None", {}, False),
    # conditionals evaluate only the branch taken
    ("1 if 0 else y", {}, Raises("NameNotDefined", "'y' is not defined for expression '1 if 0 else y'")),
    ("1 if 1 else y", {}, 1),
    ("'a' if '' else 'b' if [0] else 'c'", {}, "b"),
    # displays
    ("[1, 'a', None, [True]]", {}, [1, "a", None, [True]]),
    ("(x, x)", {"x": "s"}, ("s", "s")),
    ("(1,)", {}, (1,)),
    ("[]", {}, []),
    ("[1, y]", {}, Raises("NameNotDefined", "'y' is not defined for expression '[1, y]'")),
    # calls: arguments first, then the function name; names never add functions
    ("f(1)", {"f": 1}, Raises("FunctionNotDefined", "Function 'f' not defined, for expression 'f(1)'.")),
    ("Max(1, 2)", {}, Raises("FunctionNotDefined", "Function 'Max' not defined, for expression 'Max(1, 2)'.")),
    ("foo(y)", {}, Raises("NameNotDefined", "'y' is not defined for expression 'foo(y)'")),
    ("foo(1, 2, 3, 4, 5, 6)", {}, Raises("FunctionNotDefined", "Function 'foo' not defined, for expression 'foo(1, 2, 3, 4, 5, 6)'.")),
]


@pytest.mark.parametrize("expr, names, expected", WALK_CASES)
def test_walk(expr, names, expected):
    check(expr, names, expected)


OPERATOR_NODE_CASES = [
    ("{1: 'a', 2: 'b', 1.0: 'c'}", {}, {1: "c", 2: "b"}),
    ("{True: 1, 1: 2}", {}, {True: 2}),
    ("{1, 1.0, True, 2}", {}, {1, 2}),
    ("[] is []", {}, True),
    ("1 is True", {}, True),
    ("1 is not 1.0", {}, False),
    ("(1, 2) == [1, 2]", {}, False),
    ("[1, 2] == [1, 2]", {}, True),
    ("foo(1 / 0)", {}, Raises("InvalidExpression", "Sorry, I don't want to evaluate 1 / 0")),
    ("x * 2 + len(s)", {"x": 3, "s": "abc"}, 9),
    ("a > 10 and b < 5 or c == 'ok'", {"a": 1, "b": 9, "c": "ok"}, True),
]


@pytest.mark.parametrize("expr, names, expected", OPERATOR_NODE_CASES)
def test_operator_nodes(expr, names, expected):
    if isinstance(expected, Raises):
        check(expr, names, expected)
    else:
        result = fast_eval(expr, names)
        assert result == expected and type(result) is type(expected)


LONG_LITERAL = "a long literal text over sixteen"
LONG_NAME_TEXT = "a long name text, longer than sixteen bytes"
HALF_LIMIT = "a" * 50_000

# Names and literals are read in place by the operators; a value that
# outlives its operator (the result, an element, a deciding operand) is
# copied. The pairs decided without the general rules agree with them at
# their edges: overflow, division by zero, NaN, code-point order, limits.
OPERANDS_READ_IN_PLACE_CASES = [
    (f"'{LONG_LITERAL}' if x else 0", {"x": 1}, LONG_LITERAL),
    (f"'{LONG_LITERAL}' or x", {}, LONG_LITERAL),
    (f"0 and x or '{LONG_LITERAL}'", {}, LONG_LITERAL),
    (f"['{LONG_LITERAL}', s, s and s]", {"s": LONG_NAME_TEXT}, [LONG_LITERAL, LONG_NAME_TEXT, LONG_NAME_TEXT]),
    (f"s + '{LONG_LITERAL}' == s + '{LONG_LITERAL}'", {"s": LONG_NAME_TEXT}, True),
    ("s + s + s", {"s": LONG_NAME_TEXT}, LONG_NAME_TEXT * 3),
    ("x == x and x > 1", {"x": 10**40}, True),
    ("x * x", {"x": 2**62}, 2**124),
    ("x - 1", {"x": -(2**63)}, -(2**63) - 1),
    ("x // -1", {"x": -(2**63)}, 2**63),
    ("x % -1", {"x": -(2**63)}, 0),
    ("-7 // 2 + 7 % -2", {}, -5),
    ("7 // z", {"z": 0}, Raises("InvalidExpression", "Sorry, I don't want to evaluate 7 // 0")),
    ("7 % z", {"z": 0}, Raises("InvalidExpression", "Sorry, I don't want to evaluate 7 % 0")),
    ("x / y", {"x": 1.0, "y": 0.0}, Raises("InvalidExpression", "Sorry, I don't want to evaluate 1.0 / 0.0")),
    ("x > 1.5", {"x": NAN}, Raises("InvalidExpression", "Sorry, cannot compare NaN")),
    ("x == x or x != x", {"x": NAN}, True),
    ("x == -x", {"x": 0.0}, True),
    ("'b' < 'é' and 'ab' > 'a' and not 'ab' <= 'a'", {}, True),
    ("'' in s and 'é' in s and 'x' not in s", {"s": "café"}, True),
    ("x <= y", {"x": "a", "y": 1}, Raises("InvalidExpression", "Sorry, unsupported operand types for comparison")),
    ("len(s + t)", {"s": HALF_LIMIT, "t": HALF_LIMIT}, 100_000),
    (
        "s + t + 'c'",
        {"s": HALF_LIMIT, "t": HALF_LIMIT},
        Raises("IterableTooLong", "Sorry, adding those two together would make something too long."),
    ),
    # powers on machine words, up to the 128-bit ones, and past them
    ("2 ** 62 + 2 ** 100 + (-2) ** 127 + 3 ** 81", {}, 2**62 + 2**100 + (-2) ** 127 + 3**81),
    ("(-2) ** 63 == -(2 ** 63) and True ** 5", {}, 1),
    ("x ** 3", {"x": -3_000_000}, -27_000_000_000_000_000_000),
]


@pytest.mark.parametrize("expr, names, expected", OPERANDS_READ_IN_PLACE_CASES, ids=lambda v: str(v)[:30])
def test_operands_read_in_place(expr, names, expected):
    check(expr, names, expected)


def test_dict_display_keeps_first_key_object():
    result = fast_eval("{1: 'a', 1.0: 'b'}", {})
    assert result == {1: "b"} and type(next(iter(result))) is int
