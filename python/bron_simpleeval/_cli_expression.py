"""What the command line learns of an expression before reading any input:
whether it fails on every input alike, so that it is reported once; and
what evaluates it, fast_eval or an Evaluator given --compound or
--function."""

from __future__ import annotations

import importlib
from collections.abc import Callable, Iterable
from functools import partial
from typing import Any, NamedTuple

import simpleeval  # type: ignore[import-untyped, unused-ignore]

from . import Evaluator, Expression, fast_eval
from ._bron_evaluator import BUILTIN_FUNCTIONS, check

Evaluate = Callable[[dict[str, Any]], Any]


class Language(NamedTuple):
    """What --compound and --function add to fast_eval's language; sent to
    workers, which import the functions again."""

    compound: bool = False  # a JSON array or object is a name's list or dict
    functions: tuple[str, ...] = ()  # MODULE:NAME, in the order given

    def needs_evaluator(self) -> bool:
        return self.compound or bool(self.functions)


class FunctionOptionError(Exception):
    """A --function that names no callable, or a NAME given twice: the
    command line cannot run."""


class ExpressionRefused(Exception):
    """EXPR fails on every input alike, with `refusal`."""

    def __init__(self, refusal: Exception) -> None:
        super().__init__(refusal)
        self.refusal = refusal


# getattr's answer for a missing attribute, which no module holds.
MISSING = object()


def imported_functions(references: Iterable[str]) -> dict[str, Callable[..., Any]]:
    """By NAME, the functions of MODULE:NAME references."""
    functions: dict[str, Callable[..., Any]] = {}
    for reference in references:
        name, function = imported_function(reference)
        if name in functions:
            raise FunctionOptionError(f"--function {reference}: a function named {name} is given twice")
        functions[name] = function
    return functions


def imported_function(reference: str) -> tuple[str, Callable[..., Any]]:
    """NAME, and the attribute NAME of MODULE, for MODULE:NAME."""
    module_name, colon, name = reference.partition(":")
    if not (colon and is_module_name(module_name) and name.isidentifier()):
        raise FunctionOptionError(f"--function needs MODULE:NAME, got {reference!r}")
    try:
        module = importlib.import_module(module_name)
    except Exception as error:  # whatever the module raises, the command cannot run
        raise FunctionOptionError(
            f"--function {reference}: cannot import {module_name} ({type(error).__name__}: {error})"
        ) from None
    function: Any = getattr(module, name, MISSING)
    if function is MISSING:
        raise FunctionOptionError(f"--function {reference}: module {module_name} has no attribute {name}")
    if not callable(function):
        raise FunctionOptionError(f"--function {reference}: {module_name}.{name} is not callable ({type(function).__name__})")
    return name, function


def is_module_name(text: str) -> bool:
    return all(part.isidentifier() for part in text.split("."))


def prepared(expr: str, language: Language) -> Evaluate:
    """What evaluates `expr`: fast_eval, or the Expression that an Evaluator
    with the language's functions compiles. Raises FunctionOptionError for a
    --function that cannot be used, then ExpressionRefused for what every
    evaluation would raise whatever the names: the text's own error, or a
    call of a function that is neither a built-in nor given (see
    whole_expression_refusal)."""
    if not language.needs_evaluator():
        refusal = whole_expression_refusal(expr)
        if refusal is not None:
            raise ExpressionRefused(refusal)
        return partial(fast_eval, expr)
    functions = imported_functions(language.functions)
    expression = compiled(expr, Evaluator(functions))
    unknown = unknown_function_refusal(expr, expression.functions, functions)
    if unknown is not None:
        raise ExpressionRefused(unknown)
    return expression.evaluate


def compiled(expr: str, evaluator: Evaluator) -> Expression:
    try:
        return evaluator.compile(expr)
    except Exception as refusal:  # the text's own error, raised as evaluating it would
        raise ExpressionRefused(refusal) from None


def whole_expression_refusal(expr: str) -> Exception | None:
    """The error that every evaluation of `expr` by fast_eval would raise
    whatever the names, or None. That is the error of a text that fast_eval
    refuses before evaluating anything (the check parses it as fast_eval
    does), and FunctionNotDefined for the first call, in the text, of a
    function that is not a built-in: a call that can never succeed is
    refused even where some inputs would not reach it (`x or f(x)`), as a
    mistake in the text."""
    try:
        _, called = check(expr)
    except Exception as refusal:  # the text's own error, raised as fast_eval raises it
        return refusal
    return unknown_function_refusal(expr, called, {})


def unknown_function_refusal(expr: str, called: Iterable[str], given: dict[str, Any]) -> Exception | None:
    """FunctionNotDefined for the first function called that is neither a
    built-in nor given, or None."""
    for name in called:
        if name not in BUILTIN_FUNCTIONS and name not in given:
            error: Exception = simpleeval.FunctionNotDefined(name, expr)
            return error
    return None
