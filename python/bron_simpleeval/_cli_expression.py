"""What the command line learns of an expression before reading any input:
whether it fails on every input alike, so that it is reported once."""

from __future__ import annotations

import simpleeval  # type: ignore[import-untyped, unused-ignore]

from ._bron_evaluator import BUILTIN_FUNCTIONS, check


def whole_expression_refusal(expr: str) -> Exception | None:
    """The error that every evaluation of `expr` would raise whatever the
    names, or None. That is the error of a text that fast_eval refuses
    before evaluating anything (the check parses it as fast_eval does), and
    FunctionNotDefined for the first call, in the text, of a function that is
    not a built-in: a call that can never succeed is refused even where some
    inputs would not reach it (`x or f(x)`), as a mistake in the text."""
    try:
        _, functions = check(expr)
    except Exception as refusal:  # the text's own error, raised as fast_eval raises it
        return refusal
    for name in functions:
        if name not in BUILTIN_FUNCTIONS:
            error: Exception = simpleeval.FunctionNotDefined(name, expr)
            return error
    return None
