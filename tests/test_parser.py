"""The parser: precedence and grouping, and every refusal with its token
rendering. (The nesting limit has its own tests: test_nesting.py.)"""

import pytest
from hypothesis import given
from hypothesis import strategies as st

from conftest import Raises, check
from python_agreement import describe, run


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


# Numbers and truth values only: their precedence, associativity and
# grouping, with signs, comparisons, connectives and conditionals.
NUMBER_KINDS = ("int", "int", "bool")


@pytest.mark.parametrize("seed", range(400))
def test_parses_like_python(seed):
    # Redundant parentheses five times as often as the differential run writes them.
    tally = run(seed, 2, max_depth=3, kinds=NUMBER_KINDS, grouping=0.25)
    assert not tally.mismatches, describe(tally.mismatches)
