"""Tells an expression that the front end refuses (it fails on every input
alike) from one that fails only for some names."""

from __future__ import annotations

import re

import simpleeval  # type: ignore[import-untyped, unused-ignore]

from . import fast_eval

# The front end refuses with these texts and with no other; no evaluation
# message begins like any of them. Those that quote the expression end with it.
FRONT_END_MESSAGES = (
    r"Sorry, cannot evaluate empty string",
    r"Sorry, unterminated string literal",
    r"Sorry, invalid numeric literal",
    r"Sorry, invalid float literal '.*'",
    r"Sorry, f-strings are not supported",
    r"Sorry, string prefixes are not supported",
    r"Sorry, unexpected character '.'",
    r"Sorry, ternary expression missing 'else'",
    r"Sorry, chained comparisons are not supported",
    r"Sorry, unexpected end of expression",
    r"Sorry, subscript/indexing is not supported",
    r"Sorry, the expression is too deeply nested",
    r"Sorry, expected [A-Za-z]+ but found .+",
)
QUOTING_FRONT_END_MESSAGES = (
    r"Sorry, unexpected token .+ in expression '{}'",
    r"Sorry, unexpected trailing tokens in expression '{}'",
)
FRONT_END_TEXTS = re.compile("|".join(FRONT_END_MESSAGES), re.DOTALL)
# The lexer's refusal of a long literal; the evaluator's long texts say otherwise.
LONG_LITERAL_PREFIX = "String Literal in statement is too long! ("


def is_front_end_refusal(expr: str, error: BaseException) -> bool:
    """Whether fast_eval(expr, ...) failed with `error` before evaluating anything."""
    if isinstance(error, simpleeval.FeatureNotAvailable):
        return True  # refused constructs are found by the lexer only
    if isinstance(error, simpleeval.IterableTooLong):
        return str(error).startswith(LONG_LITERAL_PREFIX)
    if type(error) is not simpleeval.InvalidExpression:
        return False
    message = str(error)
    if FRONT_END_TEXTS.fullmatch(message):
        return True
    quoted = re.escape(expr)
    return any(re.fullmatch(pattern.format(quoted), message, re.DOTALL) for pattern in QUOTING_FRONT_END_MESSAGES)


def front_end_refusal(expr: str) -> Exception | None:
    """The error with which the front end refuses `expr`, or None if it parses.
    Parsing is reached only through evaluation, so this evaluates once without
    names: an expression that needs names stops at the first one."""
    try:
        fast_eval(expr, {})
    except Exception as error:  # any failure: a refusal or one of evaluation
        return error if is_front_end_refusal(expr, error) else None
    return None
