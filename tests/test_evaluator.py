"""The Evaluator: texts evaluated through a per-thread cache, or compiled
once into an Expression that any thread may evaluate."""

import re
import threading

import pytest
import simpleeval

from bron_simpleeval import Evaluator, Expression, fast_eval

# Texts fast_eval accepts, with names: the Evaluator gives the same values.
AGREEING = [
    ("x + 1", {"x": 2}),
    ("'a' + s * 2", {"s": "b"}),
    ("x if x > 0 else -x", {"x": -3}),
    ("[a, (b, 1), {a: b}]", {"a": 1, "b": 2.5}),
    ("round(x, 1) + max(1, 2)", {"x": 1.25}),
    ("2 ** 100 + n", {"n": 10**30}),
    ("name", {"name": "text"}),
]


@pytest.mark.parametrize(("expr", "names"), AGREEING)
def test_evaluate_and_compile_agree_with_fast_eval(expr, names):
    expected = fast_eval(expr, names)
    evaluator = Evaluator()
    assert evaluator.evaluate(expr, names) == expected
    assert evaluator.compile(expr).evaluate(names) == expected


# What compile reports: the free names in first-use order, the functions
# called, each once.
REFERENCES = [
    ("a + b * a", ("a", "b"), ()),
    ("f(x) + g(y, x) + f(1)", ("x", "y"), ("f", "g")),
    ("1 + 2", (), ()),
    ("0 < b < a <= f(b)", ("b", "a"), ("f",)),  # a chain's shared operands, once
]


@pytest.mark.parametrize(("expr", "names", "functions"), REFERENCES)
def test_compile_reports_names_and_functions(expr, names, functions):
    expression = Evaluator().compile(expr)
    assert isinstance(expression, Expression)
    assert (expression.text, expression.names, expression.functions) == (expr, names, functions)
    assert repr(expression) == f"Expression({expr!r})"


# compile is the validation call: a text that cannot be evaluated whatever
# the names raises at compile what evaluating it raises, placed the same.
@pytest.mark.parametrize("expr", ["1 +", "a.b", "x = 1", "[y for y in x]", " ", "(1, 2", "1 2"])
def test_compile_raises_what_evaluate_raises(expr):
    with pytest.raises(simpleeval.InvalidExpression) as by_evaluation:
        Evaluator().evaluate(expr, {})
    with pytest.raises(simpleeval.InvalidExpression) as by_compile:
        Evaluator().compile(expr)
    assert type(by_compile.value) is type(by_evaluation.value)
    assert str(by_compile.value) == str(by_evaluation.value)
    assert by_compile.value.position == by_evaluation.value.position
    assert by_compile.value.phase == "text"


def test_errors_of_a_compiled_expression_carry_their_place():
    expression = Evaluator().compile("1 + y")
    with pytest.raises(simpleeval.NameNotDefined) as caught:
        expression.evaluate({})
    assert (caught.value.name, caught.value.expression, caught.value.position) == ("y", "1 + y", 4)
    with pytest.raises(simpleeval.InvalidExpression, match="unsupported operand"):
        expression.evaluate({"y": "a"})


def test_a_str_subclass_is_kept_as_a_plain_str():
    class Text(str):
        pass

    expression = Evaluator().compile(Text("x * 2"))
    assert type(expression.text) is str
    assert expression.evaluate({"x": 21}) == 42


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: Evaluator().evaluate(1, {}), "evaluate() argument 1 must be str, not int"),
        (lambda: Evaluator().evaluate("x", []), "evaluate() argument 2 must be dict, not list"),
        (lambda: Evaluator().evaluate("x"), "evaluate() takes exactly 2 arguments (1 given)"),
        (lambda: Evaluator().compile(b"x"), "compile() argument must be str, not bytes"),
        (lambda: Evaluator().compile("x").evaluate(None), "evaluate() argument must be dict, not NoneType"),
        (lambda: Evaluator().compile("x").evaluate({"x": object()}), "names values must be primitives"),
    ],
)
def test_wrong_arguments_raise_type_error(call, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        call()


def test_an_expression_is_immutable_and_not_made_directly():
    expression = Evaluator().compile("x")
    for attribute in ("text", "names", "functions"):
        with pytest.raises(AttributeError):
            setattr(expression, attribute, "y")
    with pytest.raises(AttributeError):
        expression.other = 1
    with pytest.raises(TypeError):
        Expression()


def test_one_expression_is_shared_between_threads():
    expression = Evaluator().compile("a * 1000 + b")
    results = {}

    def run(thread):
        results[thread] = [expression.evaluate({"a": thread, "b": i}) for i in range(200)]

    threads = [threading.Thread(target=run, args=(t,)) for t in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == {t: [t * 1000 + i for i in range(200)] for t in range(4)}


# Chained comparisons, which fast_eval refuses, mean what they mean in
# Python: every operand evaluated once, left to right, up to the first
# false comparison.
CHAINS = [
    ("18 <= age < 65", {"age": 30}),
    ("18 <= age < 65", {"age": 65}),
    ("a == b == c", {"a": 1, "b": 1.0, "c": True}),
    ("a == b == c", {"a": 1, "b": 1, "c": 2}),
    ("a < b > c", {"a": 1, "b": 3, "c": 2}),
    ("1 < 2 < 3 < 4 <= 4 != 5", {}),
    ("x in s not in t", {"x": "a", "s": "abc", "t": "xyz"}),
    ("x in s not in t", {"x": "a", "s": "abc", "t": "cba"}),
    ("x is None is not y", {"x": None, "y": 1}),
    ("'a' < s <= 'b' == 'b'", {"s": "ab"}),
    ("(1 < 2) < 3", {}),  # a parenthesized comparison is an operand
    ("1 < 2 < 3 and 3 > 2 > 1", {}),
    ("not 1 < 2 < 3", {}),
    ("0 < x + 1 < 10 if x else -1", {"x": 3}),
    ("[1 < x < 3, 3 > x > 1]", {"x": 2}),
]


@pytest.mark.parametrize(("expr", "names"), CHAINS)
def test_chained_comparisons_mean_what_python_means(expr, names):
    expected = eval(expr, {}, dict(names))
    evaluator = Evaluator()
    assert evaluator.evaluate(expr, names) == expected
    assert evaluator.compile(expr).evaluate(names) == expected


def test_a_chain_stops_at_its_first_false_comparison():
    # Python evaluates nothing after the first false comparison: the
    # missing name is never read, the refused comparison never made.
    evaluator = Evaluator()
    assert evaluator.evaluate("1 > 2 < missing", {}) is False
    assert evaluator.evaluate("1 > 2 < 'a'", {}) is False
    with pytest.raises(simpleeval.NameNotDefined) as caught:
        evaluator.evaluate("1 < 2 < missing", {})
    assert caught.value.position == 8


def test_a_chain_error_is_placed_at_its_failing_comparison():
    with pytest.raises(simpleeval.InvalidExpression) as caught:
        Evaluator().evaluate("1 < 2 < 'a'", {})
    assert caught.value.position == 6


def test_fast_eval_keeps_refusing_chains_whichever_parsed_the_text_first():
    # One thread's cache holds the text parsed both ways, each for its own
    # caller, in either order.
    evaluator = Evaluator()
    names = {"a": -1, "b": 0}
    for evaluator_first, expr in ((True, "a < b < 1"), (False, "a < b < 0")):
        if evaluator_first:
            assert evaluator.evaluate(expr, names) is eval(expr, {}, dict(names))
        with pytest.raises(simpleeval.InvalidExpression, match="^Sorry, chained comparisons are not supported$"):
            fast_eval(expr, names)
        assert evaluator.evaluate(expr, names) is eval(expr, {}, dict(names))
