"""The module boundary: import, argument binding, names in, results out, errors raised."""

import builtins
import contextlib
import subprocess
import sys
import textwrap
import types

import pytest
import simpleeval

from bron_simpleeval import _bron_simpleeval, fast_eval
from conftest import GETREFCOUNT_ARGUMENT, raises_exactly, same_value


class StrSubclass(str):
    pass


class IntSubclass(int):
    def __str__(self):  # must never be called: big ints are read from their bytes
        raise AssertionError("__str__ called")


class FloatSubclass(float):
    pass


def test_module_attributes():
    assert _bron_simpleeval.__all__ == ["fast_eval"]
    assert _bron_simpleeval.__doc__ == ""
    assert fast_eval.__doc__ is None
    assert fast_eval.__text_signature__ == "(expr, names)"
    assert fast_eval.__self__ is _bron_simpleeval
    assert fast_eval.__module__ == _bron_simpleeval.__name__


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True)


def test_import_does_not_import_simpleeval():
    done = run_python(
        """
        import sys
        import bron_simpleeval
        assert bron_simpleeval.fast_eval("1", {}) == 1
        print("simpleeval" in sys.modules)
        """
    )
    assert done.stdout.strip() == "False", done.stderr


# An isolated sub-interpreter refuses the single-phase module itself; a
# legacy one runs its initialisation, which refuses it.
SUB_INTERPRETER_IMPORT = """
    import bron_simpleeval
    try:
        import _interpreters  # 3.13: run_string returns the failure
    except ImportError:
        import _xxsubinterpreters  # 3.12: run_string raises it
        def import_in(isolated):
            interpreter = _xxsubinterpreters.create(isolated=isolated)
            try:
                _xxsubinterpreters.run_string(interpreter, "import bron_simpleeval._bron_simpleeval")
            except Exception as failure:
                return str(failure)
    else:
        def import_in(isolated):
            interpreter = _interpreters.create("isolated" if isolated else "legacy")
            failure = _interpreters.run_string(interpreter, "import bron_simpleeval._bron_simpleeval")
            return failure and failure.formatted
    print(import_in(ISOLATED))
"""


@pytest.mark.parametrize(
    "isolated, message",
    [
        (True, "module bron_simpleeval._bron_simpleeval does not support loading in subinterpreters"),
        (False, "_bron_simpleeval does not support sub-interpreters"),
    ],
)
def test_second_interpreter_is_refused(isolated, message):
    done = run_python(textwrap.dedent(SUB_INTERPRETER_IMPORT).replace("ISOLATED", str(isolated)))
    assert "ImportError" in done.stdout and message in done.stdout, done.stdout + done.stderr


def test_a_sub_interpreter_importing_first_leaves_the_main_one_its_import():
    # The sub-interpreter is refused before the main interpreter has the
    # module; the main interpreter's own import must still succeed.
    code = textwrap.dedent(SUB_INTERPRETER_IMPORT).replace("ISOLATED", "False")
    code = code.replace("import bron_simpleeval\n", "", 1)
    code += "import bron_simpleeval\nprint(bron_simpleeval.fast_eval('6 * 7', {}))\n"
    done = run_python(code)
    lines = done.stdout.splitlines()
    assert "_bron_simpleeval does not support sub-interpreters" in done.stdout, done.stdout + done.stderr
    assert lines[-1] == "42", done.stdout + done.stderr


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        (("1", {}, 3), {}, "fast_eval() takes 2 positional arguments but 3 were given"),
        (("1", {}, 3, 4), {"expr": "1"}, "fast_eval() takes 2 positional arguments but 4 were given"),
        (("1",), {}, "fast_eval() missing 1 required positional argument: 'names'"),
        ((), {"names": {}}, "fast_eval() missing 1 required positional argument: 'expr'"),
        ((), {}, "fast_eval() missing 2 required positional arguments: 'expr' and 'names'"),
        (("1",), {"expr": "2"}, "fast_eval() got multiple values for argument 'expr'"),
        (("1", {}), {"names": {}}, "fast_eval() got multiple values for argument 'names'"),
        (("1",), {"nams": {}}, "fast_eval() got an unexpected keyword argument 'nams'"),
        # keywords are checked in the order given, before missing parameters
        ((), {"bad": 1, "expr": "1"}, "fast_eval() got an unexpected keyword argument 'bad'"),
        ((b"1", {}), {}, "argument 'expr': 'bytes' object cannot be converted to 'PyString'"),
        (("1", None), {}, "argument 'names': 'NoneType' object cannot be converted to 'PyDict'"),
        ((1, None), {}, "argument 'expr': 'int' object cannot be converted to 'PyString'"),
        (("1", [("x", 1)]), {}, "argument 'names': 'list' object cannot be converted to 'PyDict'"),
        (("", {"x": [1]}), {}, "names values must be primitives"),
        (("1", {1: 2}), {}, "'int' object cannot be converted to 'PyString'"),
        (("1", {"a": 1, (1,): 2}), {}, "'tuple' object cannot be converted to 'PyString'"),
        (("1", {"a": (1,)}), {}, "names values must be primitives"),
        (("1", {"a": {1}}), {}, "names values must be primitives"),
        (("1", {"a": {}}), {}, "names values must be primitives"),
        (("1", {"a": b"x"}), {}, "names values must be primitives"),
        (("1", {"a": 1j}), {}, "names values must be primitives"),
    ],
)
def test_argument_and_names_errors(args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        fast_eval(*args, **kwargs)
    assert type(caught.value) is TypeError
    assert str(caught.value) == message


def test_qualified_type_name_in_messages():
    class Inner:
        pass

    with pytest.raises(TypeError, match=r"^argument 'expr': 'test_qualified_type_name_in_messages.<locals>.Inner'"):
        fast_eval(Inner(), {})


def test_lone_surrogates_raise_the_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        fast_eval("'\udc80'", {})
    with pytest.raises(UnicodeEncodeError):
        fast_eval("1", {"\udc80": 1})
    with pytest.raises(UnicodeEncodeError):
        fast_eval("1", {"x": "\ud800"})


def test_keyword_arguments_and_subclasses_are_accepted():
    assert fast_eval(names={"x": 2}, expr="x") == 2
    assert fast_eval(StrSubclass("x"), {StrSubclass("x"): 5}) == 5

    class DictSubclass(dict):
        def __getitem__(self, key):  # never called: the dict's own storage is read
            raise AssertionError

    assert fast_eval("x", DictSubclass(x=7)) == 7


@pytest.mark.parametrize(
    "value",
    [
        None, True, False, 0, -1, 2**63 - 1, -(2**63), 2**63, -(2**63) - 1, 2**127 - 1, -(2**127),
        2**127, -(2**127) - 1, 2**128, -(2**128), 2**200, -(2**200) + 1, 10**5000, -(10**5000),
        0.0, -0.0, 1.5, float("inf"), float("-inf"), float("nan"), "", "abc", "é" * 20, "x" * 40, "\x00",
    ],
    ids=lambda value: f"{type(value).__name__}-{value.bit_length() if type(value) is int else value!r}",
)
def test_names_values_round_trip(value):
    assert same_value(fast_eval("x", {"x": value}), value)


def test_subclass_values_become_plain_values():
    result = fast_eval("x", {"x": IntSubclass(2**300)})
    assert type(result) is int and result == 2**300
    assert same_value(fast_eval("x", {"x": IntSubclass(-5)}), -5)
    assert same_value(fast_eval("x", {"x": FloatSubclass(2.5)}), 2.5)
    assert same_value(fast_eval("x", {"x": StrSubclass("s")}), "s")


def test_names_follow_each_call():
    assert fast_eval("x", {"x": 1}) == 1
    assert fast_eval("x", {"x": "two"}) == "two"
    raises_exactly("x", {}, simpleeval.NameNotDefined, "'x' is not defined for expression 'x'")


def test_results_are_independent_objects():
    first = fast_eval("[1, [2]]", {})
    first[1].append(3)
    assert fast_eval("[1, [2]]", {}) == [1, [2]]


def test_reference_counts_of_names_values_are_unchanged():
    values = {"a": 10**40, "b": "text" * 10, "c": 2.5, "d": 12345678}
    before = {k: sys.getrefcount(v) for k, v in values.items()}
    for _ in range(1000):
        fast_eval("[a, b, c, d]", values)
        with pytest.raises(simpleeval.NameNotDefined):
            fast_eval("[a, b, c, d, e]", values)
    assert {k: sys.getrefcount(v) for k, v in values.items()} == before


@pytest.mark.parametrize("expr, names", [("x", {"x": 10**50}), ("[1, 'a']", {})])
def test_result_reference_counts(expr, names):
    result = fast_eval(expr, names)
    assert sys.getrefcount(result) == 1 + GETREFCOUNT_ARGUMENT  # the local alone


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("True", True),
        ("None", None),
        ("-9223372036854775807 - 1", -(2**63)),
        ("170141183460469231731687303715884105727", 2**127 - 1),
        ("2 ** 200", 2**200),
        ("-(2 ** 127)", -(2**127)),
        ("2 ** 20000", 2**20000),  # beyond the interpreter's int/str digit limit
        ("-0.0", -0.0),
        ("'é'", "é"),
        ("[(1, {'a': [2.5, None]}), {3}]", [(1, {"a": [2.5, None]}), {3}]),
        ("()", ()),
        ("{}", {}),
        ("{1, 1.0, 2}", {1, 2}),
    ],
    ids=lambda value: value if isinstance(value, str) else "",
)
def test_result_conversion(expr, expected):
    assert same_value(fast_eval(expr, {}), expected) or (
        type(expected) is set and fast_eval(expr, {}) == expected
    )


def test_nan_result():
    result = fast_eval("x", {"x": float("nan")})
    assert result != result


def test_unhashable_results_raise_the_interpreters_error():
    with pytest.raises(TypeError, match="unhashable type: 'list'"):
        fast_eval("{[1]: 2}", {})
    with pytest.raises(TypeError, match="unhashable type: 'list'"):
        fast_eval("{[1], 2}", {})


@contextlib.contextmanager
def replaced_builtins(**replacements):
    """Replaces builtins only around the calls under test: pytest itself needs the real ones."""
    saved = {name: getattr(builtins, name) for name in replacements}
    for name, replacement in replacements.items():
        setattr(builtins, name, replacement)
    try:
        yield saved
    finally:
        for name, original in saved.items():
            setattr(builtins, name, original)


def test_replaced_builtins_int_and_set_are_called():
    with replaced_builtins(set=lambda items: ("set", items), int=lambda value: ("int", value)):
        results = [fast_eval("{1, 2}", {}), fast_eval("2 ** 200", {}), fast_eval("[{3}]", {})]
    assert results == [("set", [1, 2]), ("int", 2**200), [("set", [3])]]


def test_nested_fast_eval_from_a_replaced_set():
    real_set = builtins.set
    with replaced_builtins(set=lambda items: real_set(items) | {fast_eval("x * 2", {"x": 21})}):
        result = fast_eval("{1}", {})
    assert result == {1, 42}


def test_error_raised_is_the_class_instance():
    error = raises_exactly(" x ", {}, simpleeval.NameNotDefined, "'x' is not defined for expression ' x '")
    assert error.name == "x" and error.expression == " x "
    error = raises_exactly("f(1)", {"f": 1}, simpleeval.FunctionNotDefined,
                           "Function 'f' not defined, for expression 'f(1)'.")
    assert error.func_name == "f"



class LoudStr(str):
    def __str__(self):  # must never be called: the expression is copied from its storage
        raise AssertionError("__str__ called")


@pytest.mark.parametrize("text, class_name", [
    ("missing + 1", "NameNotDefined"),
    ("[1, missing]", "NameNotDefined"),  # a display result, built by its own path
    ("nope(1)", "FunctionNotDefined"),
    ("(1, nope(1))", "FunctionNotDefined"),
])
@pytest.mark.parametrize("wrap", [str, LoudStr], ids=["str", "subclass"])
def test_the_class_receives_the_expression_as_passed(monkeypatch, text, class_name, wrap):
    received = []
    monkeypatch.setattr(simpleeval, class_name, lambda *args: received.append(args) or ValueError())
    expr = wrap(" " + text)
    with pytest.raises(ValueError):
        fast_eval(expr, {})
    (name, expression), = received
    assert name == ("missing" if class_name == "NameNotDefined" else "nope")
    assert type(expression) is str and expression == " " + text
    assert (expression is expr) == (wrap is str)


def test_error_without_simpleeval(monkeypatch):
    monkeypatch.setitem(sys.modules, "simpleeval", None)
    with pytest.raises(ImportError):
        fast_eval("x", {})
    assert fast_eval("1", {}) == 1


@pytest.mark.parametrize(
    "replacement, expected",
    [
        (lambda *args: "a string", (TypeError, "exceptions must derive from BaseException")),
        (lambda *args: KeyError, (KeyError, "")),
        (lambda *args: ValueError("made"), (ValueError, "made")),
        (lambda: None, (TypeError, None)),  # the class refuses the arguments
    ],
)
def test_what_the_class_returns_is_raised(monkeypatch, replacement, expected):
    monkeypatch.setattr(simpleeval, "NameNotDefined", replacement)
    with pytest.raises(BaseException) as caught:
        fast_eval("x", {})
    assert type(caught.value) is expected[0]
    if expected[1] is not None:
        assert str(caught.value) == expected[1]


def test_missing_class_raises_attribute_error(monkeypatch):
    monkeypatch.delattr(simpleeval, "NameNotDefined")
    with pytest.raises(AttributeError):
        fast_eval("x", {})


class ClassHolder:
    """Not a module, put in sys.modules in the package's place."""

    NameNotDefined = KeyError


def module_supplying_classes():
    module = types.ModuleType("simpleeval")
    module.__getattr__ = lambda name: KeyError if name == "NameNotDefined" else None
    return module


@pytest.mark.parametrize("package", [ClassHolder(), module_supplying_classes()], ids=["object", "module-getattr"])
def test_classes_are_looked_up_as_attributes(monkeypatch, package):
    monkeypatch.setitem(sys.modules, "simpleeval", package)
    with pytest.raises(KeyError):
        fast_eval("x", {})


def test_messages_pass_unchanged():
    error = raises_exactly("é + '\"", {}, simpleeval.InvalidExpression, "Sorry, unterminated string literal")
    assert error.args == ("Sorry, unterminated string literal",)


class DistinctKey(str):
    """Equal text, yet a different dict key: the later entry must win."""

    def __eq__(self, other):
        return self is other

    def __hash__(self):
        return id(self)


@pytest.mark.parametrize("filler", [0, 50, 5000], ids=lambda n: f"{n} other names")
def test_repeated_name_text_takes_the_later_value(filler):
    names = {f"n{i}": i for i in range(filler)}
    names[DistinctKey("x")] = "first"
    names[DistinctKey("x")] = "second"
    uses = " + ".join(["x"] * 10)  # enough lookups to make a large table index itself
    assert fast_eval(uses, names) == "second" * 10
    assert fast_eval("n0 if x == 'second' else 0", {**names, "n0": 7}) == 7


@pytest.mark.parametrize("filler", [0, 50, 5000], ids=lambda n: f"{n} other names")
@pytest.mark.parametrize(
    "keys, expected",
    [
        (["x", DistinctKey("x")], "0"),
        ([DistinctKey("x"), "x"], "1"),
        ([DistinctKey("x"), "x", DistinctKey("x")], "1"),
        ([DistinctKey("x"), DistinctKey("x")], "1"),
    ],
    ids=["exact-first", "exact-last", "exact-between", "no-exact"],
)
def test_an_exact_str_key_wins_over_subclass_keys_of_its_text(filler, keys, expected):
    # As the interpreter's own lookup of the name finds the exact key; among
    # subclass keys alone the later one wins.
    names = {f"n{i}": i for i in range(filler)}
    for index, key in enumerate(keys):
        names[key] = str(index)
    uses = " + ".join(["x"] * 10)
    assert fast_eval(uses, names) == expected * 10


def test_a_bad_entry_after_a_subclass_key_is_still_refused_in_order():
    names = {DistinctKey("x"): 1, "y": [2], 3: 4}
    with pytest.raises(TypeError, match="names values must be primitives"):
        fast_eval("x", names)


def test_one_text_over_dicts_of_changing_shape():
    """Each name is looked up first where it was found in the previous call;
    a dict of another order, size or with repeated texts must still give the
    value a fresh lookup gives."""
    many = {f"n{i}": i for i in range(40)}
    shapes = [
        ({"x": 1, "y": 2}, 1),
        ({"x": "exact", DistinctKey("x"): "second"}, "exact"),
        ({"y": 3, "x": 4}, 4),
        ({"x": 0.5}, 0.5),
        ({DistinctKey("x"): "first", DistinctKey("x"): "second"}, "second"),
        ({**many, "x": 5}, 5),
        ({"x": 6, **many}, 6),
        ({"y": 7}, None),
        ({}, None),
    ]
    for _ in range(2):
        for names, expected in shapes:
            if expected is None:
                raises_exactly("x", names, simpleeval.NameNotDefined, "'x' is not defined for expression 'x'")
            else:
                assert fast_eval("x", names) == expected
