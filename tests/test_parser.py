"""The parser: precedence and grouping, every refusal with its token
rendering, and the nesting limit."""

import random
import threading
import warnings

import pytest
from hypothesis import given
from hypothesis import strategies as st

from conftest import Raises, check, same_value
from bron_simpleeval import fast_eval


def invalid(message):
    return Raises("InvalidExpression", message)


def trailing(source):
    return invalid(f"Sorry, unexpected trailing tokens in expression '{source}'")


def unexpected_token(rendering, source):
    return invalid(f"Sorry, unexpected token {rendering} in expression '{source}'")


def expected_but_found(kind, rendering):
    return invalid(f"Sorry, expected {kind} but found {rendering}")


END = invalid("Sorry, unexpected end of expression")
CHAINED = invalid("Sorry, chained comparisons are not supported")
SUBSCRIPT = invalid("Sorry, subscript/indexing is not supported")
MISSING_ELSE = invalid("Sorry, ternary expression missing 'else'")
TOO_DEEP = invalid("Sorry, the expression is too deeply nested")

NAMES = {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "x": "abc", "y": 0}

STRUCTURE = [
    # precedence and associativity
    ("1 + 2 * 3", 7),
    ("8 - 4 - 2", 2),
    ("2 * 3 % 4", 2),
    ("1 | 2 ^ 3 & 4 << 5 + 6 * 7", 1 | 2 ^ 3 & 4 << 5 + 6 * 7),
    ("2 ** 3 ** 2", 512),
    ("-2 ** 2", -4),
    ("2 ** -1", 0.5),
    ("-a ** 2", -1),
    ("~1 + 1", -1),
    ("- - 1", 1),
    ("not a == b", True),
    ("not a < b and b", False),
    ("a and b or c", 2),
    ("0 and b or c", 3),
    ("a or b and 0", 1),
    ("a < b and b < c", True),
    ("(a < b) < c", True),
    ("a < (b < c)", False),
    ("a if 0 else b if 1 else c", 2),
    ("a if 0 else b if 0 else c", 3),
    ("1 if 2 else 3 if 4 else 5", 1),
    ("(a if 0 else b) if 1 else c", 2),
    ("'b' in x", True),
    ("'b' not in x", False),
    ("y is not None", True),
    ("None is None", True),
    ("not 'b' in x", False),
    # grouping and displays
    ("()", ()),
    ("(1)", 1),
    ("((1))", 1),
    ("(1,)", (1,)),
    ("(1, 2,)", (1, 2)),
    ("[]", []),
    ("[1, 2,]", [1, 2]),
    ("[[], [[]]]", [[], [[]]]),
    ("{}", {}),
    ("{1}", {1}),
    ("{1,}", {1}),
    ("{1: 2,}", {1: 2}),
    ("{1: 2, 3: 4}", {1: 2, 3: 4}),
    # full expressions inside displays and arguments
    ("[a if 0 else b, not a, a and b, a < b, 'b' not in x]", [2, False, 2, True, False]),
    ("{a < b: not a}", {True: False}),
    ("max(a, b if 0 else c, )", 3),
    ("abs (-1)", 1),
    ("len([])", 0),
]


@pytest.mark.parametrize("expr, expected", STRUCTURE)
def test_structure(expr, expected):
    check(expr, NAMES, expected)


PARSER_REFUSALS = [
    # chained comparisons
    ("a < b < c", CHAINED),
    ("a == b != c", CHAINED),
    ("a in b in c", CHAINED),
    ("a is b is c", CHAINED),
    ("a not in b in c", CHAINED),
    ("a is not b < c", CHAINED),
    ("not a < b < c", CHAINED),
    # `not` that is no comparison
    ("a not b", trailing("a not b")),
    ("a not", trailing("a not")),
    ("a == not b", unexpected_token("Not", "a == not b")),
    ("1 + not 2", unexpected_token("Not", "1 + not 2")),
    ("- not 1", unexpected_token("Not", "- not 1")),
    ("a is not not b", unexpected_token("Not", "a is not not b")),
    # displays and groups
    ("(,)", unexpected_token("Comma", "(,)")),
    ("[1,,2]", unexpected_token("Comma", "[1,,2]")),
    ("[,]", unexpected_token("Comma", "[,]")),
    ("{1: 2, 3}", expected_but_found("Colon", "RBrace")),
    ("{1, 2: 3}", expected_but_found("RBrace", "Colon")),
    ("{1: 2 3}", expected_but_found("RBrace", "IntLit(3)")),
    ("{1: }", unexpected_token("RBrace", "{1: }")),
    ("{:1}", unexpected_token("Colon", "{:1}")),
    ("{1: 2,,}", unexpected_token("Comma", "{1: 2,,}")),
    ("[1 2]", expected_but_found("RBracket", "IntLit(2)")),
    ("(1 2)", expected_but_found("RParen", "IntLit(2)")),
    ("(1, 2", expected_but_found("RParen", "Eof")),
    ("[1", expected_but_found("RBracket", "Eof")),
    ("{1", expected_but_found("RBrace", "Eof")),
    ("(1]", expected_but_found("RParen", "RBracket")),
    # calls
    ("f(1", expected_but_found("RParen", "Eof")),
    ("f(", END),
    ("f(1, 2 3)", expected_but_found("RParen", "IntLit(3)")),
    ("f(*x)", unexpected_token("Star", "f(*x)")),
    ("f(**x)", unexpected_token("StarStar", "f(**x)")),
    ("f(1)(2)", trailing("f(1)(2)")),
    ("(f)(1)", trailing("(f)(1)")),
    ("1(2)", trailing("1(2)")),
    # subscripts
    ("x[0]", SUBSCRIPT),
    ("'abc'[0]", SUBSCRIPT),
    ("(x)[0]", SUBSCRIPT),
    ("[1][0]", SUBSCRIPT),
    ("f(1)[0]", SUBSCRIPT),
    ("x [0]", SUBSCRIPT),
    ("x[", SUBSCRIPT),
    # conditionals
    ("1 if 2", MISSING_ELSE),
    ("a if b else c if d", MISSING_ELSE),
    ("a if b if c else d else e", MISSING_ELSE),
    ("1 if 2 else", END),
    ("if", unexpected_token("If", "if")),
    ("else 1", unexpected_token("Else", "else 1")),
    # ends and trailing tokens; the source is quoted exactly as passed
    ("1 +", END),
    ("-", END),
    ("not", END),
    ("a and", END),
    ("1 2", trailing("1 2")),
    ("  1 2", trailing("  1 2")),
    ("1 2\n", trailing("1 2\n")),
    ("'a' 'b'", trailing("'a' 'b'")),
    ("()()", trailing("()()")),
    (")", unexpected_token("RParen", ")")),
    ("]", unexpected_token("RBracket", "]")),
    ("}", unexpected_token("RBrace", "}")),
    (":", unexpected_token("Colon", ":")),
    (", 1", unexpected_token("Comma", ", 1")),
]


@pytest.mark.parametrize("expr, expected", PARSER_REFUSALS)
def test_parser_refusals(expr, expected):
    check(expr, NAMES, expected)


OPERATOR_TOKENS = [
    ("*", "Star"), ("/", "Slash"), ("//", "SlashSlash"), ("%", "Percent"), ("**", "StarStar"),
    ("&", "Amp"), ("|", "Pipe"), ("^", "Caret"), ("<<", "LtLt"), (">>", "GtGt"),
    ("==", "EqEq"), ("!=", "BangEq"), ("<", "Lt"), (">", "Gt"), ("<=", "LtEq"), (">=", "GtEq"),
    ("and", "And"), ("or", "Or"), ("in", "In"), ("is", "Is"), ("if", "If"), ("else", "Else"),
]


@pytest.mark.parametrize("text, name", OPERATOR_TOKENS)
def test_operator_token_names(text, name):
    check(f"{text} 1", {}, unexpected_token(name, f"{text} 1"))


# Each token shown where a closing bracket was expected: [1 <token>]
TOKEN_RENDERINGS = [
    ("2", "IntLit(2)"),
    ("0x10", "IntLit(16)"),
    ("9223372036854775807", "IntLit(9223372036854775807)"),
    ("9223372036854775808", "Int128Lit(9223372036854775808)"),
    ("170141183460469231731687303715884105727", "Int128Lit(170141183460469231731687303715884105727)"),
    ("170141183460469231731687303715884105728", "BigIntLit(170141183460469231731687303715884105728)"),
    ("0.5", "FloatLit(0.5)"),
    ("2.", "FloatLit(2.0)"),
    ("0.0", "FloatLit(0.0)"),
    ("123.25", "FloatLit(123.25)"),
    ("0.1", "FloatLit(0.1)"),
    ("100.0", "FloatLit(100.0)"),
    ("1e15", "FloatLit(1000000000000000.0)"),
    ("9999999999999998.", "FloatLit(9999999999999998.0)"),
    ("1e16", "FloatLit(1e16)"),
    ("9999999999999999.0", "FloatLit(1e16)"),  # rounds up to the boundary
    ("0.00009999999999999999", "FloatLit(9.999999999999999e-5)"),
    ("1.25e16", "FloatLit(1.25e16)"),
    ("1e22", "FloatLit(1e22)"),
    ("12345678901234567890.0", "FloatLit(1.2345678901234567e19)"),
    ("0.0001", "FloatLit(0.0001)"),
    ("0.00012", "FloatLit(0.00012)"),
    ("0.000099", "FloatLit(9.9e-5)"),
    ("0.00001", "FloatLit(1e-5)"),
    ("2.5e-5", "FloatLit(2.5e-5)"),
    ("1e-7", "FloatLit(1e-7)"),
    ("5e-324", "FloatLit(5e-324)"),
    ("1.7976931348623157e308", "FloatLit(1.7976931348623157e308)"),
    ("1e999", "FloatLit(inf)"),
    ("1e-999", "FloatLit(0.0)"),
    ("'ab'", 'StrLit("ab")'),
    ("''", 'StrLit("")'),
    (r"'a\"b'", r'StrLit("a\"b")'),
    (r"'a\\b'", r'StrLit("a\\b")'),
    (r"'\t\n\r\0'", r'StrLit("\t\n\r\0")'),
    ("'it\\'s'", "StrLit(\"it's\")"),
    ("'\x01\x1f\x7f\x9f\xa0'", r'StrLit("\u{1}\u{1f}\u{7f}\u{9f}\u{a0}")'),
    ("'\u2028\u200b\ufeff'", r'StrLit("\u{2028}\u{200b}\u{feff}")'),
    ("'é中😀 '", 'StrLit("é中😀 ")'),
    ("ab", 'Ident("ab")'),
    ("été", 'Ident("été")'),
    ("True", "BoolLit(true)"),
    ("False", "BoolLit(false)"),
    ("None", "NoneLit"),
    ("not", "Not"),
    ("(2)", "LParen"),
    ("~2", "Tilde"),
    ("{2}", "LBrace"),
    (")", "RParen"),
    ("}", "RBrace"),
    (":", "Colon"),
    ("else", "Else"),
]


@pytest.mark.parametrize("token, rendering", TOKEN_RENDERINGS)
def test_token_renderings(token, rendering):
    check(f"[1 {token}]", {}, expected_but_found("RBracket", rendering))


def float_rendering_from_repr(x):
    """Python's repr has the same positional range; only its exponents differ."""
    text = repr(x)
    if "e" not in text:
        return text
    mantissa, exponent = text.split("e")
    return f"{mantissa}e{int(exponent)}"


@given(st.floats(min_value=0.0, allow_nan=False, allow_infinity=False))
def test_float_rendering_is_shortest_round_trip(x):
    check(f"[1 {x!r}]", {}, expected_but_found("RBracket", f"FloatLit({float_rendering_from_repr(x)})"))


class ExpressionMaker:
    """Random expressions over small integers whose meaning is Python's:
    precedence, associativity, grouping, signs, comparisons, connectives
    and conditionals, with parentheses nested up to a few levels."""

    def __init__(self, seed):
        self.random = random.Random(seed)

    def pick(self, *choices):
        return self.random.choice(choices)

    def some(self, make, most):
        return [make() for _ in range(self.random.randint(1, most))]

    def expression(self, depth=3):
        body = self.disjunction(depth)
        if self.random.random() < 0.2:
            return f"{body} if {self.disjunction(depth)} else {self.expression(depth)}"
        return body

    def disjunction(self, depth):
        return " or ".join(self.some(lambda: self.conjunction(depth), 2))

    def conjunction(self, depth):
        return " and ".join(self.some(lambda: self.negation(depth), 2))

    def negation(self, depth):
        return self.pick("", "", "not ", "not not ") + self.comparison(depth)

    def comparison(self, depth):
        left = self.binary(depth)
        if self.random.random() < 0.3:
            return f"{left} {self.pick('==', '!=', '<', '>', '<=', '>=')} {self.binary(depth)}"
        return left

    def binary(self, depth):
        text = self.unary(depth)
        for _ in range(self.random.randint(0, 4)):
            text += f" {self.pick('+', '-', '*', '|', '^', '&')} {self.unary(depth)}"
        return text

    def unary(self, depth):
        return self.pick("", "", "-", "+", "~", "- -", "~-") + self.power(depth)

    def power(self, depth):
        if self.random.random() < 0.15:
            return f"{self.random.randint(0, 9)} ** {self.random.randint(0, 3)}"
        if depth > 0 and self.random.random() < 0.25:
            return f"({self.expression(depth - 1)})"
        return str(self.random.randint(0, 20))


@pytest.mark.parametrize("seed", range(400))
def test_parses_like_python(seed):
    expr = ExpressionMaker(seed).expression()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # ~True
        expected = eval(expr, {"__builtins__": {}})
    assert same_value(fast_eval(expr, {}), expected), expr


def innermost_depth(result):
    """How many lists nest in a result, counted without recursion."""
    depth = 0
    while isinstance(result, list) and result:
        result = result[0]
        depth += 1
    return depth + isinstance(result, list)


DEPTH_CASES = [
    # everything CPython's own eval accepts
    ("(" * 200 + "1" + ")" * 200, 1),
    ("-" * 1000 + "1", 1),
    (" + ".join(["1"] * 1000), 1000),
    (" - ".join(["1"] * 5000), 1 - 4999),
    (" and ".join(["1"] * 1000), 1),
    (" or ".join(["0"] * 1000), 0),
    # up to the limit
    ("(" * 2000 + "1" + ")" * 2000, 1),
    ("-" * 1999 + "1", -1),
    ("~" * 2000 + "1", 1),
    ("not " * 1999 + "1", False),
    ("abs(" * 2000 + "1" + ")" * 2000, 1),
    ("1" + " ** 1" * 2000, 1),
    ("1 if 0 else " * 2000 + "2", 2),
    ("(-" * 1000 + "1" + ")" * 1000, 1),
    ("{1: " * 1999 + "1" + "}" * 1999, None),
    # beyond it
    ("(" * 2001 + "1" + ")" * 2001, TOO_DEEP),
    ("-" * 2001 + "1", TOO_DEEP),
    ("not " * 2001 + "1", TOO_DEEP),
    ("[" * 2001 + "]" * 2001, TOO_DEEP),
    ("{" * 2001 + "}" * 2001, TOO_DEEP),
    ("abs(" * 2001 + "1" + ")" * 2001, TOO_DEEP),
    ("1" + " ** 1" * 2001, TOO_DEEP),
    ("1 if 0 else " * 2001 + "2", TOO_DEEP),
    ("(-" * 1001 + "1" + ")" * 1001, TOO_DEEP),
    ("(" * 100000, TOO_DEEP),
    ("-" * 100000 + "1", TOO_DEEP),
]


@pytest.mark.parametrize("expr, expected", DEPTH_CASES, ids=[f"depth{i}" for i in range(len(DEPTH_CASES))])
def test_nesting_depth(expr, expected):
    if expected is None:  # a deep result: checked without recursion
        result = fast_eval(expr, {})
        for _ in range(1998):
            result = result[1]
        assert result == {1: 1}
        return
    check(expr, {}, expected)


def test_deep_lists_reach_the_limit():
    assert innermost_depth(fast_eval("[" * 2000 + "]" * 2000, {})) == 2000


def test_nesting_at_the_limit_in_a_thread():
    """A thread of default stack size takes the deepest accepted input."""
    texts = [
        "(" * 2000 + "1" + ")" * 2000,
        "-" * 2000 + "1",
        "not " * 2000 + "1",
        "[" * 2000 + "]" * 2000,
        "abs(" * 2000 + "1" + ")" * 2000,
        "1" + " ** 1" * 2000,
        "1 if 0 else " * 2000 + "2",
        "(" * 2000 + "1" + ")" * 2000 + " 1",  # parsed in full, then refused
    ]
    outcomes = []

    def evaluate_all():
        for text in texts:
            try:
                outcomes.append(type(fast_eval(text, {})).__name__)
            except Exception as error:  # noqa: BLE001 - the outcome is recorded
                outcomes.append(type(error).__name__)

    thread = threading.Thread(target=evaluate_all)
    thread.start()
    thread.join()
    assert outcomes == ["int", "int", "bool", "list", "int", "int", "int", "InvalidExpression"]
