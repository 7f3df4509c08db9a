"""Where an error is: the module beside fast_eval (_bron_evaluator) raises
fast_eval's errors, each carrying the offset in characters of the token or
node at fault (`position`) and whether the text itself is refused or its
evaluation failed (`phase`); and check() tells the names and functions a
text refers to without evaluating it."""

import pytest
import simpleeval
from hypothesis import given, settings
from hypothesis import strategies as st

from bron_simpleeval import _bron_evaluator, fast_eval
from bron_simpleeval._bron_evaluator import check, evaluate

LONG_LITERAL = "'" + "a" * 100001 + "'"

# One row per place that refuses a text: the lexer's kinds of token, the
# parser's levels, and the front end's checks of the whole text.
TEXT_ERRORS = [
    # expr, class, position
    ("x + 'abc", "InvalidExpression", 4),  # unterminated string: at its quote
    ("1 + 0x", "InvalidExpression", 4),  # invalid numeric literal
    ("1 + 1e", "InvalidExpression", 4),  # invalid float literal
    ("é + ab$", "InvalidExpression", 6),  # unexpected character; é is one character of two bytes
    ("x + f'a'", "InvalidExpression", 4),  # f-string: at its prefix
    ("a.b", "FeatureNotAvailable", 1),
    ("x = 1", "FeatureNotAvailable", 2),
    ("[y for y in x]", "FeatureNotAvailable", 3),  # a refused keyword
    ("x + " + LONG_LITERAL, "IterableTooLong", 4),
    ("1 +", "InvalidExpression", 3),  # unexpected end: at the end of the text
    ("1 + )", "InvalidExpression", 4),  # unexpected token
    ("(1, 2", "InvalidExpression", 5),  # expected RParen but found Eof
    ("{1: 2, 3}", "InvalidExpression", 8),  # expected Colon
    ("a < b < c", "InvalidExpression", 6),  # chained comparison: at the second
    ("x[0]", "InvalidExpression", 1),  # subscript
    ("1 if x", "InvalidExpression", 6),  # ternary without else
    ("1 2", "InvalidExpression", 2),  # trailing tokens
    (" \t", "InvalidExpression", None),  # blank: no place in it
]

# One row per class that the walk raises, from nodes of several kinds:
# the position is the node's own token (operator, name, call's name,
# opening bracket), the innermost node that failed.
EVALUATION_ERRORS = [
    # expr, names, class, position
    ("1 + y", {}, "NameNotDefined", 4),
    ("1 + foo(2)", {}, "FunctionNotDefined", 4),
    ("x / 0", {"x": 1}, "InvalidExpression", 2),
    ("1 + 2 + s", {"s": "a"}, "InvalidExpression", 6),  # the step of a chain that failed
    ("abs(1 // 0)", {}, "InvalidExpression", 6),  # inside a call's argument
    ("1 + -s", {"s": "a"}, "InvalidExpression", 4),  # unary operator
    ("1 + len(3)", {}, "InvalidExpression", 4),  # a built-in refusing its argument
    ("s < 1", {"s": "a"}, "InvalidExpression", 2),  # comparison
    ("'é' + 1", {}, "InvalidExpression", 4),  # characters, not bytes
    ("1 if x else y", {"x": 0}, "NameNotDefined", 12),
    ("x ** 5000000", {"x": 2}, "NumberTooHigh", 2),
    ("1 << 10001", {}, "NumberTooHigh", 2),
    ("s * 100001", {"s": "a"}, "IterableTooLong", 2),
]


def raised(call, *arguments):
    with pytest.raises(Exception) as failure:
        call(*arguments)
    return failure.value


@pytest.mark.parametrize("expr, cls, position", TEXT_ERRORS)
def test_a_refused_text_is_placed(expr, cls, position):
    error = raised(check, expr)
    assert (type(error).__name__, error.position, error.phase) == (cls, position, "text")
    # The very error fast_eval raises, and evaluate alike whatever the names.
    expected = raised(fast_eval, expr, {"x": 1})
    assert (type(error), str(error)) == (type(expected), str(expected))
    placed = raised(evaluate, expr, {"x": 1})
    assert (type(placed), str(placed), placed.position, placed.phase) == (type(error), str(error), position, "text")


@pytest.mark.parametrize("expr, names, cls, position", EVALUATION_ERRORS)
def test_an_evaluation_error_is_placed(expr, names, cls, position):
    error = raised(evaluate, expr, names)
    assert (type(error).__name__, error.position, error.phase) == (cls, position, "evaluation")
    expected = raised(fast_eval, expr, names)
    assert (type(error), error.args) == (type(expected), expected.args)
    assert check(expr)  # the text itself is sound


def test_an_error_too_deep_for_the_parser_is_placed_at_the_bracket_too_deep(tmp_path):
    import subprocess
    import sys

    code = (
        "from bron_simpleeval._bron_evaluator import check\n"
        "try:\n    check('(' * 3000 + ')' * 3000)\n"
        "except Exception as error:\n    print(type(error).__name__, error.position, error.phase)\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.stdout == "InvalidExpression 2000 text\n", done.stderr


@pytest.mark.parametrize(
    "expr, names, functions",
    [
        ("f(x) + y * g(x, y) + x + f(2)", ("x", "y"), ("f", "g")),
        ("g(f(a), b)", ("a", "b"), ("g", "f")),  # a call's name comes before its arguments
        ("c if b else a", ("c", "b", "a"), ()),  # the text's order, not the evaluation's
        ("len(len) + 'x' + x", ("len", "x"), ("len",)),  # both a name and a function
        ("[a, {b: c}, (d,), {e}]", ("a", "b", "c", "d", "e"), ()),
        ("True and None or 1", (), ()),
        ("ä + b", ("ä", "b"), ()),
    ],
)
def test_check_tells_names_and_functions_in_the_order_of_the_text(expr, names, functions):
    assert check(expr) == (names, functions)


def test_builtin_functions_are_the_twelve():
    assert sorted(_bron_evaluator.BUILTIN_FUNCTIONS) == sorted(
        ["int", "float", "str", "bool", "abs", "round", "min", "max", "len", "sum", "rand", "randint"]
    )
    assert check("max(1, 2)") == ((), ("max",))


@pytest.mark.parametrize(
    "call, arguments, message",
    [
        (check, (b"1",), "check() argument must be str, not bytes"),
        (evaluate, (1, {}), "evaluate() argument 1 must be str, not int"),
        (evaluate, ("1", []), "evaluate() argument 2 must be dict, not list"),
        (evaluate, ("1",), "evaluate() takes exactly 2 arguments (1 given)"),
    ],
)
def test_bad_arguments(call, arguments, message):
    error = raised(call, *arguments)
    assert (type(error), str(error)) == (TypeError, message)


def test_a_bad_names_entry_fails_as_in_fast_eval():
    error = raised(evaluate, "x", {"x": [1]})
    expected = raised(fast_eval, "x", {"x": [1]})
    assert (type(error), str(error)) == (type(expected), str(expected))


def test_results_are_fast_evals():
    names = {"x": 3, "s": "ab", "big": 2**200}
    for expr in ["x * 2 + len(s)", "(x, [s], {x: s}, {x})", "big + 1", "s", "-x / 4"]:
        assert evaluate(expr, names) == fast_eval(expr, names)


class Unplaceable(simpleeval.InvalidExpression):
    def __setattr__(self, name, value):
        raise AttributeError(f"no {name} here")


def test_an_instance_that_refuses_its_place_raises_that_refusal(monkeypatch):
    monkeypatch.setattr(simpleeval, "InvalidExpression", Unplaceable)
    error = raised(check, "1 +")
    assert (type(error), str(error)) == (AttributeError, "no position here")


def test_a_class_that_makes_no_instance_is_raised_as_without_a_place(monkeypatch):
    monkeypatch.setattr(simpleeval, "NameNotDefined", lambda name, expression: "not an exception")
    error = raised(evaluate, "y", {})
    assert (type(error), str(error)) == (TypeError, "exceptions must derive from BaseException")


# Pieces of texts, sound and not, for the agreement of check with evaluation.
PIECES = [
    "x", "f", "1", "2.5", "'a'", "'", "é", "+", "-", "*", "/", "**", "<", " < ", "==", " in ", " not ",
    " and ", " if ", " else ", "(", ")", "[", "]", "{", "}", ":", ",", "len(", "f(", ".", "=", "!", " ",
]


@given(st.lists(st.sampled_from(PIECES), max_size=8).map("".join))
@settings(max_examples=300, deadline=None)
def test_check_refuses_exactly_the_texts_evaluation_refuses(expr):
    try:
        check(expr)
    except Exception as refusal:
        for names in ({}, {"x": 1, "f": "a"}):
            error = raised(evaluate, expr, names)
            assert (type(error), str(error), error.position, error.phase) == (
                type(refusal), str(refusal), refusal.position, "text")
        return
    for names in ({}, {"x": 1, "f": "a"}):
        try:
            evaluate(expr, names)
        except simpleeval.InvalidExpression as error:
            assert error.phase == "evaluation"
            assert error.position is None or 0 <= error.position < len(expr)
