"""The Evaluator: texts evaluated through a per-thread cache, or compiled
once into an Expression that any thread may evaluate."""

import re
import subprocess
import sys
import threading
import time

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
    # Many names, each repeated later: past a few, what was seen is hashed.
    (
        " + ".join([f"n{k}" for k in range(40)] + [f"f{k}(n{k})" for k in range(40)] + ["n0", "f0(1)"]),
        tuple(f"n{k}" for k in range(40)),
        tuple(f"f{k}" for k in range(40)),
    ),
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


# Functions given to the Evaluator, called as simpleeval calls them: the
# same texts with the same functions give the same values.
FUNCTIONS = {
    "lower": str.lower,
    "today": lambda: "2026-12-18",
    "clamp": lambda x, low, high: max(low, min(x, high)),
    "join": lambda sep, *parts: sep.join(parts),
    "kind": lambda value: type(value).__name__,
    "half": lambda x: x / 2,
    "big": lambda: 10**40,
    "nothing": lambda: None,
}

CALLS = [
    ("lower(name) == 'ada'", {"name": "ADA"}),
    ("today() > '2026-01-01'", {}),
    ("clamp(x * 2, 0, 10) + 1", {"x": 7}),
    ("join('-', a, b, 'c')", {"a": "x", "b": "y"}),
    ("kind(x) + kind(1.5) + kind('') + kind(None) + kind(True)", {"x": 1}),
    ("half(half(x))", {"x": 10}),
    ("big() + 1", {}),
    ("nothing() is None", {}),
    ("kind([1, 2]) + kind((1,)) + kind({1: 2})", {}),
    ("clamp(x, 0, 10) if x > 0 else 0", {"x": -5}),
]


@pytest.mark.parametrize(("expr", "names"), CALLS)
def test_functions_are_called_as_simpleeval_calls_them(expr, names):
    expected = simpleeval.EvalWithCompoundTypes(names=dict(names), functions=FUNCTIONS).eval(expr)
    evaluator = Evaluator(FUNCTIONS)
    assert evaluator.evaluate(expr, names) == expected
    assert evaluator.compile(expr).evaluate(names) == expected


def test_a_given_function_replaces_the_built_in_of_its_name():
    evaluator = Evaluator({"len": lambda value: -1})
    assert evaluator.evaluate("len('abc') + abs(-2)", {}) == 1
    assert Evaluator().evaluate("len('abc')", {}) == 3


def test_an_exception_a_function_raises_propagates_unchanged():
    raised = LookupError("no such rate")

    def rate(currency):
        raise raised

    evaluator = Evaluator({"rate": rate})
    for run in (lambda: evaluator.evaluate("1 + rate('EUR')", {}), lambda: evaluator.compile("rate(x)").evaluate({"x": 1})):
        with pytest.raises(LookupError) as caught:
            run()
        assert caught.value is raised
        assert not hasattr(caught.value, "position")


def test_a_result_no_name_could_hold_is_refused():
    with pytest.raises(TypeError, match="^function 'make' returned object, which an expression cannot hold$"):
        Evaluator({"make": object}).evaluate("make()", {})


def test_the_walk_reads_the_names_as_they_were_when_it_started():
    # Made at run time, so that the dict holds the text's only reference.
    names = {"x": "-".join(["a long text the walk borrows"] * 3)}

    def change_names():
        names.clear()
        names["x"] = "changed"
        return 0

    evaluator = Evaluator({"change": change_names})
    assert evaluator.evaluate("change() + len(x)", names) == 86
    assert names == {"x": "changed"}


def test_a_function_that_grows_many_names_does_not_change_the_walk():
    # Many names, whose dict a function grows (moving its entries) before
    # the walk reads the last of them.
    def many_names():
        return {f"v{i}": "-".join([f"text {i}"] * 3) for i in range(12)}

    names = many_names()

    def grow():
        names.update({f"w{i}": i for i in range(100)})
        return ""

    evaluator = Evaluator({"grow": grow})
    expected = many_names()
    assert evaluator.evaluate("v0 + grow() + v11", names) == expected["v0"] + expected["v11"]
    names = many_names()
    assert evaluator.compile("grow() + v11").evaluate(names) == expected["v11"]


@pytest.mark.parametrize(
    ("functions", "message"),
    [
        ({1: abs}, "functions keys must be str, not int"),
        ({"f": 1}, "functions['f'] must be callable, not int"),
    ],
)
def test_functions_are_checked_at_construction(functions, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        Evaluator(functions)


def test_functions_may_be_any_mapping():
    from types import MappingProxyType

    assert Evaluator(MappingProxyType({"f": lambda: 1})).evaluate("f()", {}) == 1


def test_a_function_that_evaluates_again_without_end_meets_the_recursion_limit():
    # In a child process: the failure it guards against is a crash.
    program = """
import sys
from bron_simpleeval import Evaluator
evaluator = Evaluator({"again": lambda: evaluator.evaluate("again()", {})})
try:
    evaluator.evaluate("again()", {})
except RecursionError:
    print("RecursionError")
"""
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120)
    assert done.stdout.strip() == "RecursionError", done.stderr


def test_a_function_that_lets_other_threads_run_shares_its_expression():
    expression = Evaluator({"pause": lambda x: time.sleep(0) or x}).compile("pause(a) * 1000 + pause(b)")
    results = {}

    def run(thread):
        results[thread] = [expression.evaluate({"a": thread, "b": i}) for i in range(100)]

    threads = [threading.Thread(target=run, args=(t,)) for t in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == {t: [t * 1000 + i for i in range(100)] for t in range(4)}


# Lists, tuples, dicts and sets as names, and subscripts on them: the same
# values as simpleeval's EvalWithCompoundTypes, and the same errors (Python's
# own, which it lets through).
COMPOUND_NAMES = {
    "l": [1, 2, 3, 4, 5],
    "u": (1, 2, 3),
    "t": "abcdé",
    "d": {"a": 1, "b": [10, {"c": "x"}], 1: "one", (1, 2): "pair", None: 0.5},
    "order": {"items": [{"price": 2.5, "tags": {"new", "sale"}}], "qty": 3},
}

SUBSCRIPTS = [
    "l[0] + l[-1]", "l[True]", "u[1:]", "l[::2]", "l[4:0:-2]", "l[:]", "l[-10**30:10**30]", "u[-100:100:3]",
    "t[4]", "t[1:4]", "t[::-1]", "t[-1:-5:-1]",
    "d['b'][1]['c']", "d[1]", "d[True]", "d[(1, 2)]", "d[None]",
    "order['items'][0]['price'] * order['qty']", "'sale' in order['items'][0]['tags']",
    "[1, 2, 3][1]", "'abc'[1]", "{'k': [4]}['k'][0]", "l[1:3] == [2, 3]", "d",
    "d['b']", "d['b'][1]", "order['items'][0]['tags']", "d[1.0]", "u[-1]", "d['b'][True]['c']", "d['b'] == [10, {'c': 'x'}]",
    "d['b'][-2] + l[2]", "order['items'][0]['tags'] == {'sale', 'new'}", "[d['b'], u][0][1]",
    # errors
    "l[5]", "l[-6]", "d['z']", "d[(1, 3)]", "t[9]", "l['a']", "d[[1]]", "l[1.0]", "l[0:1:0]", "5[0]",
    "None[0]", "t['a']", "l[None]", "l[1:'a']", "{1, 2}[0]", "l[1.5:]", "l[10**30]", "u[3]",
    "order['items'][0]['tags'][0]", "order['items'][1]", "d['b'][1]['z']", "d['a'][0]", "d[d['b']]", "u['a']",
    "order['items']['price']", "l[0]['a']",
]

# An Evaluator with functions reads container names whole when the names
# are read (a function could change them); one without reads them only
# where subscripts reach. Both give the same outcomes.
EVALUATORS = {"without functions": Evaluator(), "with a function": Evaluator({"same": lambda x: x})}


def outcome(run):
    try:
        return "value", run()
    except Exception as error:  # the class and message are what is compared
        return type(error).__name__, str(error)


SLICE_INDEX_REFUSAL = "slice indices must be integers"


def agrees(found, expected):
    """Equal outcomes. Two TypeErrors keep CPython 3.12's words on every
    version: an unhashable key's "unhashable type: 'list'", which 3.14 words
    as "cannot use 'list' as a dict key (unhashable type: 'list')", and a
    slice index's "slice indices must be integers or None or have an
    __index__ method", which 3.15 words without "or None"."""
    if expected[0] == "TypeError" and found[0] == "TypeError":
        if "unhashable type" in found[1]:
            return found[1] in expected[1]
        if found[1].startswith(SLICE_INDEX_REFUSAL):
            return expected[1].startswith(SLICE_INDEX_REFUSAL)
    return found == expected


@pytest.mark.parametrize("evaluator", EVALUATORS.values(), ids=EVALUATORS.keys())
@pytest.mark.parametrize("expr", SUBSCRIPTS)
def test_subscripts_agree_with_simpleeval(expr, evaluator):
    expected = outcome(lambda: simpleeval.EvalWithCompoundTypes(names=COMPOUND_NAMES).eval(expr))
    assert agrees(outcome(lambda: evaluator.evaluate(expr, COMPOUND_NAMES)), expected)
    assert agrees(outcome(lambda: evaluator.compile(expr).evaluate(COMPOUND_NAMES)), expected)


def test_a_subscript_error_carries_its_place():
    with pytest.raises(KeyError) as caught:
        Evaluator().evaluate("1 + order['items'][0]['cost']", COMPOUND_NAMES)
    assert caught.value.args == ("cost",)
    assert caught.value.position == 21  # the subscript that failed: its bracket


def test_fast_eval_keeps_refusing_containers_and_subscripts():
    with pytest.raises(TypeError, match="^names values must be primitives$"):
        fast_eval("1", {"l": [1]})
    with pytest.raises(simpleeval.InvalidExpression, match="^Sorry, subscript/indexing is not supported$"):
        fast_eval("l[0]", {"l": 1})
    assert Evaluator().evaluate("l[0]", {"l": [7]}) == 7


def test_containers_are_read_from_their_storage():
    # Nothing a subclass defines runs: its items are read as its base
    # type's, and a set subclass whose iterator is its own is refused.
    class Items(list):
        def __getitem__(self, index):
            raise AssertionError("ran")

        def __iter__(self):
            raise AssertionError("ran")

    class Record(dict):
        def __getitem__(self, key):
            raise AssertionError("ran")

    class Members(set):
        def __iter__(self):
            raise AssertionError("ran")

    evaluator = Evaluator()
    assert evaluator.evaluate("x[1] + r['k']", {"x": Items([1, 2]), "r": Record(k=3)}) == 5
    with pytest.raises(TypeError, match="^names values must be primitives$"):
        evaluator.evaluate("1", {"s": Members({1})})


@pytest.mark.parametrize(
    ("value", "error", "message"),
    [
        ([object()], TypeError, "names values must be primitives"),
        ({"k": {"n": [b"bytes"]}}, TypeError, "names values must be primitives"),
        ("deep", ValueError, "names values nest too deeply"),
    ],
)
@pytest.mark.parametrize("evaluator", EVALUATORS.values(), ids=EVALUATORS.keys())
def test_containers_that_cannot_be_names_are_refused(value, error, message, evaluator):
    if value == "deep":
        value = []
        for _ in range(3000):
            value = [value]
    with pytest.raises(error, match=f"^{message}$"):
        evaluator.evaluate("1", {"x": value})
    with pytest.raises(error, match=f"^{message}$"):
        evaluator.compile("x[0]").evaluate({"x": [1, value]})


@pytest.mark.parametrize("evaluator", EVALUATORS.values(), ids=EVALUATORS.keys())
def test_many_names_are_read_alike_with_and_without_containers(evaluator):
    # Beyond a few names, a dict without containers is read in its own
    # entries, and one with a container as few names are.
    many = {f"v{i}": i for i in range(12)}
    assert evaluator.evaluate("v3 + v11", many) == 14
    assert evaluator.compile("v3 + l[1] + len(l)").evaluate({**many, "l": [5, 6]}) == 11
    for refused in ({**many, "l": [5, 6], "bad": object()}, {**many, "bad": object(), "l": [5, [object()]]}):
        with pytest.raises(TypeError, match="^names values must be primitives$"):
            evaluator.evaluate("v3", refused)


@pytest.mark.parametrize("evaluator", EVALUATORS.values(), ids=EVALUATORS.keys())
def test_a_key_python_keeps_apart_finds_the_value_the_whole_dict_keeps(evaluator):
    class Key(str):
        def __hash__(self):
            return 7

        def __eq__(self, other):
            return self is other

    # Two keys of one text: the language holds them equal, and the dict it
    # reads keeps the first one's place with the later one's value.
    record = {Key("a"): 1, "b": 3, "a": 2}
    assert evaluator.evaluate("r", {"r": record}) == {"a": 2, "b": 3}
    assert evaluator.evaluate("r['a'] + r['b']", {"r": record}) == 5


def test_containers_come_back_equal_and_of_their_kind():
    names = {"x": {"a": [1, (2, "b")], "s": {1, 2}, "f": frozenset({3})}}
    result = Evaluator().evaluate("x", names)
    # A frozenset comes back as a set: the values have one set kind.
    assert result == {"a": [1, (2, "b")], "s": {1, 2}, "f": {3}}
    assert type(result["f"]) is set


def test_a_function_may_take_and_return_containers():
    evaluator = Evaluator({"pairs": lambda d: sorted(d.items()), "total": sum})
    assert evaluator.evaluate("pairs(d)[1][0] + str(total(l))", {"d": {"b": 2, "a": 1}, "l": [1, 2]}) == "b3"


def test_a_function_that_changes_a_container_does_not_change_the_walk():
    items = [1, 2, 3]
    evaluator = Evaluator({"grow": lambda: items.append(4) or 0})
    assert evaluator.evaluate("grow() + len(items)", {"items": items}) == 3
    assert items == [1, 2, 3, 4]


def test_deep_subscript_chains_are_refused_as_deep_nesting():
    # In a child process: the failure it guards against is a crash.
    program = """
from bron_simpleeval import Evaluator
import simpleeval
value = 1
for _ in range(1990):
    value = [value]
evaluator = Evaluator()
print(evaluator.evaluate("x" + "[0]" * 1990, {"x": value}))
for depth in (2001, 100000):
    try:
        evaluator.evaluate("x" + "[0]" * depth, {"x": value})
    except simpleeval.InvalidExpression as error:
        print(error)
"""
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120)
    assert done.stdout.splitlines() == ["1"] + ["Sorry, the expression is too deeply nested"] * 2, done.stderr


# Each limit, set lower than its default, refuses what the default allows,
# with the message of that limit; the text-phase limits also at compile.
LIMITED = [
    # limits, expr, names, error class, message
    ({"text_length": 5}, "'abcdef'", {}, "IterableTooLong", "String Literal in statement is too long! (6, when 5 is max)"),
    ({"text_length": 5}, "s + s", {"s": "abc"}, "IterableTooLong", "Sorry, adding those two together would make something too long."),
    ({"text_length": 5}, "s * 2", {"s": "abc"}, "IterableTooLong", "Sorry, I will not evaluate something that long."),
    ({"text_length": 5}, "str(123456)", {}, "IterableTooLong", "Sorry, writing that out would make something too long."),
    ({"power": 10}, "2 ** 11", {}, "NumberTooHigh", "Sorry! I don't want to evaluate 2 ** 11"),
    ({"power": 10}, "11 ** 2", {}, "NumberTooHigh", "Sorry! I don't want to evaluate 11 ** 2"),
    ({"power": 10}, "2.0 ** 11", {}, "NumberTooHigh", None),
    ({"shift": 3}, "1 << 4", {}, "NumberTooHigh", "Sorry! I don't want to evaluate 1 << 4"),
    ({"nesting_depth": 3}, "((((1))))", {}, "InvalidExpression", "Sorry, the expression is too deeply nested"),
    ({"nesting_depth": 3}, "x[0][0][0][0]", {"x": [[[[1]]]]}, "InvalidExpression", "Sorry, the expression is too deeply nested"),
    ({"work": 10}, "b * b", {"b": 10**3000}, "NumberTooHigh", None),
    ({"memory": 1000}, "[" + "0, " * 100 + "]", {}, "IterableTooLong", "Sorry, I will not evaluate something that takes that much memory."),
]

WITHIN = {"'abcdef'": "'abcde'", "s + s": "s + 'ab'", "s * 2": "s * 1", "str(123456)": "str(12345)",
          "2 ** 11": "2 ** 10", "11 ** 2": "10 ** 2", "2.0 ** 11": "2.0 ** 10", "1 << 4": "1 << 3",
          "((((1))))": "(((1)))", "x[0][0][0][0]": "x[0][0][0]", "b * b": "1 + 1", "[" + "0, " * 100 + "]": "[0, 0]"}


@pytest.mark.parametrize(("limits", "expr", "names", "error", "message"), LIMITED)
def test_limits_refuse_beyond_their_setting(limits, expr, names, error, message):
    evaluator = Evaluator(limits=limits)
    with pytest.raises(getattr(simpleeval, error)) as caught:
        evaluator.evaluate(expr, names)
    if message is not None:
        assert str(caught.value) == message
    # What the setting allows, and what the default allows, still runs.
    evaluator.evaluate(WITHIN[expr], names)
    Evaluator().evaluate(expr, names)


def test_a_text_limit_refuses_at_compile_and_keeps_cached_parses_apart():
    strict = Evaluator(limits={"nesting_depth": 2})
    with pytest.raises(simpleeval.InvalidExpression, match="too deeply nested"):
        strict.compile("(((1)))")
    # The same text, parsed first under the default, is not handed over.
    assert Evaluator().evaluate("(((1)))", {}) == 1
    with pytest.raises(simpleeval.InvalidExpression, match="too deeply nested"):
        strict.evaluate("(((1)))", {})


@pytest.mark.parametrize(
    ("limits", "error", "message"),
    [
        ({"power": 4000001}, ValueError, "limits['power'] may be at most 4000000"),
        ({"memory": 2**70}, ValueError, "limits['memory'] may be at most 268435456"),
        ({"shift": -1}, ValueError, "limits['shift'] must not be negative"),
        ({"work": 1.5}, TypeError, "limits['work'] must be int, not float"),
        ({"text_length": True}, TypeError, "limits['text_length'] must be int, not bool"),
        ({"depth": 1}, ValueError, "unknown limit 'depth': the limits are text_length, power, shift, nesting_depth, work and memory"),
    ],
)
def test_limits_are_checked_at_construction(limits, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        Evaluator(limits=limits)


def test_the_maxima_are_the_defaults():
    maxima = {"text_length": 100000, "power": 4000000, "shift": 10000, "nesting_depth": 2000,
              "work": 25_000_000, "memory": 256 * 1024 * 1024}
    assert Evaluator(limits=maxima).evaluate("2 ** 4000000 > 0", {}) is True


def test_an_evaluator_whose_function_refers_back_to_it_is_collected():
    import gc
    import weakref

    class Rules:
        pass

    def make():
        rules = Rules()
        rules.evaluator = Evaluator({"again": lambda: rules.rule.text if rules else ""})
        rules.rule = rules.evaluator.compile("again()")
        assert rules.rule.evaluate({}) == "again()"
        return weakref.ref(rules)

    gone = make()
    gc.collect()
    assert gone() is None
