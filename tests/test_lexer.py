"""The lexer: literals and their conversions, white space, and every refusal."""

import pytest
from hypothesis import given
from hypothesis import strategies as st

from conftest import Raises, check
from bron_simpleeval import fast_eval

INF = float("inf")


def invalid(message):
    return Raises("InvalidExpression", message)


def refused(message):
    return Raises("FeatureNotAvailable", message)


def unexpected(character):
    return invalid(f"Sorry, unexpected character '{character}'")


INTEGER_LITERALS = [
    # the three widths and their edges
    ("9223372036854775807", 2**63 - 1),
    ("9223372036854775808", 2**63),
    ("170141183460469231731687303715884105727", 2**127 - 1),
    ("170141183460469231731687303715884105728", 2**127),
    ("340282366920938463463374607431768211456", 2**128),
    ("1" + "0" * 60, 10**60),
    ("0x7fffffffffffffff", 2**63 - 1),
    ("0x8000000000000000", 2**63),
    ("0xffffffffffffffffffffffffffffffff", 2**128 - 1),
    ("0x1" + "0" * 40, 16**40),
    ("0b1" + "0" * 127, 2**127),
    # prefixes, underscores, leading zeros
    ("0x_ff", 255),
    ("0XFf", 255),
    ("0B101", 5),
    ("0o17", 15),
    ("0O_7_7", 63),
    ("0b__1__", 1),
    ("1_000", 1000),
    ("1__0_", 10),
    ("007", 7),
    ("0", 0),
    ("00", 0),
    ("0_0", 0),
    ("0" * 50 + "12", 12),
    ("0x" + "0" * 50 + "1", 1),
]


@pytest.mark.parametrize("expr, expected", INTEGER_LITERALS)
def test_integer_literals(expr, expected):
    check(expr, {}, expected)


FLOAT_LITERALS = [
    (".5", 0.5),
    ("1.", 1.0),
    ("1e5", 1e5),
    ("1E+5", 1e5),
    ("2.5e-3", 2.5e-3),
    ("1_0.5_0", 10.5),
    ("1e0_1", 10.0),
    ("1_e5", 1e5),
    ("0.1", 0.1),
    ("00.5", 0.5),
    ("5e-324", 5e-324),
    ("1.7976931348623157e308", 1.7976931348623157e308),
    # out of range: too large is infinity, too small is zero, without error
    ("1e999", INF),
    ("1.8e308", INF),
    ("0.1e310", INF),
    ("1" + "0" * 400 + ".0", INF),
    ("1e99999999999999999999999", INF),
    ("1e-999", 0.0),
    ("100e-326", 0.0),
    ("0." + "0" * 400 + "1", 0.0),
    ("1" + "0" * 400 + "e-999", 0.0),
    ("1e-99999999999999999999999", 0.0),
    ("0e999999999999999999999", 0.0),
    # correctly rounded, ties to even
    ("9007199254740993", 9007199254740993),  # an int, exact
    ("9007199254740993.0", 9007199254740992.0),
    ("9007199254740995.0", 9007199254740996.0),
]


@pytest.mark.parametrize("expr, expected", FLOAT_LITERALS)
def test_float_literals(expr, expected):
    check(expr, {}, expected)


@given(st.floats(min_value=0.0, allow_infinity=False, allow_nan=False))
def test_float_repr_round_trips(x):
    result = fast_eval(repr(x), {})
    assert type(result) is float and result == x


@given(st.integers(min_value=0))
def test_integer_texts_in_every_radix(n):
    for text in (str(n), hex(n), oct(n), bin(n), format(n, "_"), format(n, "#_x"), format(n, "#_b")):
        result = fast_eval(text, {})
        assert type(result) is int and result == n, text


STRING_LITERALS = [
    ("''", ""),
    ('""', ""),
    ("'abc'", "abc"),
    ("\"it's\"", "it's"),
    ("'say \"hi\"'", 'say "hi"'),
    # the decoded escapes
    (r"'\''", "'"),
    (r'"\""', '"'),
    (r"'\\'", "\\"),
    (r"'\n\r\t'", "\n\r\t"),
    (r"'\0'", "\0"),
    (r"'\012'", "\x0012"),  # one NUL, then ordinary digits
    # every other escape keeps its backslash
    (r"'a\x41'", "a\\x41"),
    (r"'\u0041'", "\\u0041"),
    (r"'\q'", "\\q"),
    (r"'\é'", "\\é"),
    # line feeds and any character are content
    ("'a\nb'", "a\nb"),
    ("'été 中 😀'", "été 中 😀"),
    ("'#.=!'", "#.=!"),
    # the limit counts characters, not bytes
    ("'" + "a" * 100000 + "'", "a" * 100000),
    ("'" + "é" * 100000 + "'", "é" * 100000),
    ("'" + "\\n" * 100000 + "'", "\n" * 100000),
]


@pytest.mark.parametrize("expr, expected", STRING_LITERALS)
def test_string_literals(expr, expected):
    check(expr, {}, expected)


NAMES_AND_KEYWORDS = [
    ("True", {}, True),
    ("False", {}, False),
    ("None", {}, None),
    ("true", {}, Raises("NameNotDefined", "'true' is not defined for expression 'true'")),
    ("NONE", {}, Raises("NameNotDefined", "'NONE' is not defined for expression 'NONE'")),
    ("while", {"while": 1}, 1),
    ("def", {"def": 2}, 2),
    ("_", {"_": 3}, 3),
    ("_x1", {"_x1": 4}, 4),
    ("été", {"été": 5}, 5),
    ("x²", {"x²": 6}, 6),  # No continues a name
    ("Ⅻ", {"Ⅻ": 7}, 7),  # Nl is Alphabetic: it starts a name
    ("a١", {"a١": 8}, 8),  # Nd continues a name
    ("For", {"For": 9}, 9),
    ("imports", {"imports": 10}, 10),
    ("bf", {}, Raises("NameNotDefined", "'bf' is not defined for expression 'bf'")),
]


@pytest.mark.parametrize("expr, names, expected", NAMES_AND_KEYWORDS)
def test_names_and_keywords(expr, names, expected):
    check(expr, names, expected)


WHITE_SPACE = [
    ("1", 1),
    (" 1 ", 1),
    ("\u00a01\u3000", 1),
    ("\t[\n1\r,\x0b2\x0c]\x85", [1, 2]),
    ("\u1680[\u2000\u200a1\u2028,\u2029\u202f2\u205f]", [1, 2]),
    # not white space here, though str.isspace says so or the eye sees none
    ("\x1c1", unexpected("\x1c")),
    ("1\x1f", unexpected("\x1f")),
    ("\u200b1", unexpected("\u200b")),
    ("\ufeff1", unexpected("\ufeff")),
]


@pytest.mark.parametrize("expr, expected", WHITE_SPACE)
def test_white_space(expr, expected):
    check(expr, {}, expected)


LEXER_REFUSALS = [
    # strings
    ("'abc", invalid("Sorry, unterminated string literal")),
    ('"abc\'', invalid("Sorry, unterminated string literal")),
    ("'abc\\", invalid("Sorry, unterminated string literal")),
    ("'abc\\'", invalid("Sorry, unterminated string literal")),
    ("'", invalid("Sorry, unterminated string literal")),
    ("1 + '", invalid("Sorry, unterminated string literal")),
    ("'" + "a" * 100001 + "'",
     Raises("IterableTooLong", "String Literal in statement is too long! (100001, when 100000 is max)")),
    ("'" + "é" * 100001 + "'",
     Raises("IterableTooLong", "String Literal in statement is too long! (100001, when 100000 is max)")),
    ("'" + "\\t" * 123456 + "'",
     Raises("IterableTooLong", "String Literal in statement is too long! (123456, when 100000 is max)")),
    # prefixed integers without digits
    ("0x", invalid("Sorry, invalid numeric literal")),
    ("0b", invalid("Sorry, invalid numeric literal")),
    ("0xg", invalid("Sorry, invalid numeric literal")),
    ("0b_", invalid("Sorry, invalid numeric literal")),
    ("0o__", invalid("Sorry, invalid numeric literal")),
    ("0b2", invalid("Sorry, invalid numeric literal")),
    ("0x ff", invalid("Sorry, invalid numeric literal")),
    # float texts outside the grammar
    ("1e", invalid("Sorry, invalid float literal '1e'")),
    ("1e+", invalid("Sorry, invalid float literal '1e+'")),
    ("1E-", invalid("Sorry, invalid float literal '1E-'")),
    ("1.2.3", invalid("Sorry, invalid float literal '1.2.3'")),
    ("1..2", invalid("Sorry, invalid float literal '1..2'")),
    ("1e5e5", invalid("Sorry, invalid float literal '1e5e5'")),
    ("1e5.0", invalid("Sorry, invalid float literal '1e5.0'")),
    ("1_e_", invalid("Sorry, invalid float literal '1e'")),
    ("5else 6", invalid("Sorry, invalid float literal '5e'")),
    ("1 if 2else 3", invalid("Sorry, invalid float literal '2e'")),
    (".5.", invalid("Sorry, invalid float literal '.5.'")),
    # string prefixes
    ('f"x"', invalid("Sorry, f-strings are not supported")),
    ("F'x'", invalid("Sorry, f-strings are not supported")),
    ('Rf"x"', invalid("Sorry, f-strings are not supported")),
    ("fR'x'", invalid("Sorry, f-strings are not supported")),
    ('b"x"', invalid("Sorry, string prefixes are not supported")),
    ("U'x'", invalid("Sorry, string prefixes are not supported")),
    ("rb'x'", invalid("Sorry, string prefixes are not supported")),
    ('BR"x"', invalid("Sorry, string prefixes are not supported")),
    ("r''", invalid("Sorry, string prefixes are not supported")),
    ("[1, u'x']", invalid("Sorry, string prefixes are not supported")),
    # refused keywords
    ("[x for x in y]", refused("Sorry, ListComp is not available in this evaluator")),
    ("for", refused("Sorry, ListComp is not available in this evaluator")),
    ("lambda: 1", refused("Sorry, Lambda is not available in this evaluator")),
    ("import os", refused("Sorry, 'import' is not allowed.")),
    # assignment, attribute access, stray characters
    ("a = 1", refused("Sorry, assignment is not available in this evaluator")),
    ("f(x=1)", refused("Sorry, assignment is not available in this evaluator")),
    ("a <<= 1", refused("Sorry, assignment is not available in this evaluator")),
    ("a += 1", refused("Sorry, assignment is not available in this evaluator")),
    ("1 => 2", refused("Sorry, assignment is not available in this evaluator")),
    ("1 !== 2", refused("Sorry, assignment is not available in this evaluator")),
    ("x.y", refused("Sorry, attribute access is not available in this evaluator")),
    (".", refused("Sorry, attribute access is not available in this evaluator")),
    ("1 .real", refused("Sorry, attribute access is not available in this evaluator")),
    ("'a'.upper()", refused("Sorry, attribute access is not available in this evaluator")),
    ("!a", unexpected("!")),
    ("1 ! = 2", unexpected("!")),
    ("a # b", unexpected("#")),
    ("a; b", unexpected(";")),
    ("a @ b", unexpected("@")),
    ("$", unexpected("$")),
    ("?", unexpected("?")),
    ("`", unexpected("`")),
    ("\\", unexpected("\\")),
    ("a € b", unexpected("€")),
    ("١", unexpected("١")),  # Nd, but no letter: it cannot start a name
    ("²", unexpected("²")),
    ("\0", unexpected("\0")),
    # the first offending token decides, and lexing precedes parsing
    ("(1 + ) . x", refused("Sorry, attribute access is not available in this evaluator")),
    ("1 2 'abc", invalid("Sorry, unterminated string literal")),
    ("x = 'abc", refused("Sorry, assignment is not available in this evaluator")),
    ("'abc' = x.y", refused("Sorry, assignment is not available in this evaluator")),
    ("x.y = 1", refused("Sorry, attribute access is not available in this evaluator")),
]


@pytest.mark.parametrize("expr, expected", LEXER_REFUSALS)
def test_lexer_refusals(expr, expected):
    check(expr, {}, expected)


# Texts whose tokens lex but do not form an expression show how they split.
TOKEN_SPLITS = [
    ("0b102", invalid("Sorry, unexpected trailing tokens in expression '0b102'")),
    ("0o78", invalid("Sorry, unexpected trailing tokens in expression '0o78'")),
    ("'it''s'", invalid("Sorry, unexpected trailing tokens in expression ''it''s''")),
    ("ub'x'", invalid("Sorry, unexpected trailing tokens in expression 'ub'x''")),
    ('f "x"', invalid("Sorry, unexpected trailing tokens in expression 'f \"x\"'")),
    ("2***3", invalid("Sorry, unexpected token Star in expression '2***3'")),
    ("1 <> 2", invalid("Sorry, unexpected token Gt in expression '1 <> 2'")),
    ("1 >< 2", invalid("Sorry, unexpected token Lt in expression '1 >< 2'")),
    ("1 =< 2", refused("Sorry, assignment is not available in this evaluator")),
    ("[0x1g]", invalid("Sorry, expected RBracket but found Ident(\"g\")")),
    ("[1.5e3x]", invalid("Sorry, expected RBracket but found Ident(\"x\")")),
]


@pytest.mark.parametrize("expr, expected", TOKEN_SPLITS)
def test_token_splits(expr, expected):
    check(expr, {}, expected)

