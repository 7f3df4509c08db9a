"""Every form of `names` dict reads the same, and every bad entry fails, read or not."""

import pytest

from bron_simpleeval import fast_eval


class Record:
    def __init__(self):
        self.a = 3
        self.b = 4.5
        self.s = "widget"


class DictSubclass(dict):
    pass


def with_deletions():
    names = {f"gone_{i}": i for i in range(40)}
    names.update(a=3, b=4.5, s="widget")
    for i in range(40):
        del names[f"gone_{i}"]
    return names


def general_table():
    names = {1: "int key", "a": 3, "b": 4.5, "s": "widget"}
    del names[1]  # the table stays one for keys of any type
    return names


FORMS = {
    "combined": lambda: {"a": 3, "b": 4.5, "s": "widget"},
    "with deletions": with_deletions,
    "split (an instance's attributes)": lambda: Record().__dict__,
    "general table": general_table,
    "subclass": lambda: DictSubclass(a=3, b=4.5, s="widget"),
    "among many": lambda: {**{f"n{i}": i for i in range(30)}, "a": 3, "b": 4.5, "s": "widget"},
    "wide index": lambda: {**{f"n{i}": i for i in range(3000)}, "a": 3, "b": 4.5, "s": "widget"},
}


@pytest.mark.parametrize("make", FORMS.values(), ids=FORMS.keys())
def test_every_form_reads_the_same(make):
    names = make()
    for _ in range(2):
        assert fast_eval("[a * b, s, a]", names) == [13.5, "widget", 3]
    names["a"] = 10
    assert fast_eval("a + b", names) == 14.5
    del names["a"]
    assert "'a' is not defined" in str(pytest.raises(Exception, fast_eval, "a", names).value)


@pytest.mark.parametrize("position", ["first", "middle", "last"])
@pytest.mark.parametrize(
    "bad_key, bad_value, error",
    [
        ("bad", [1], (TypeError, "names values must be primitives")),
        ("bad", "\ud800", (UnicodeEncodeError, "surrogates not allowed")),
        ("\udc80", 1, (UnicodeEncodeError, "surrogates not allowed")),
        ((1,), 1, (TypeError, "'tuple' object cannot be converted to 'PyString'")),
    ],
)
def test_a_bad_entry_fails_though_no_name_reads_it(position, bad_key, bad_value, error):
    good = {f"n{i}": i for i in range(20)}
    items = list(good.items())
    at = {"first": 0, "middle": 10, "last": 20}[position]
    names = dict(items[:at] + [(bad_key, bad_value)] + items[at:])
    with pytest.raises(error[0], match=error[1]):
        fast_eval("n1 + n2", names)


def test_the_first_bad_entry_decides_the_error():
    with pytest.raises(TypeError, match="names values must be primitives"):
        fast_eval("1", {"ok": 1, "list": [1], (1,): 2})
    with pytest.raises(TypeError, match="'tuple' object"):
        fast_eval("1", {"ok": 1, (1,): 2, "list": [1]})


def shaped_names(rng, size):
    """A dict of `size` entries whose keys mix ASCII and other texts, in a
    random order, sometimes with deleted entries among them, holding a, b
    and é (when size allows) among fillers."""
    names = {f"filler_{i}": rng.choice([i, i / 4, f"t{i}", None, True]) for i in range(size)}
    if rng.random() < 0.5:
        for i in range(0, size, 3):
            names.pop(f"filler_{i}")
            names[f"back_{i}"] = i
    named = [("a", rng.randint(-5, 5)), ("b", rng.choice([2.5, 7, "x"])), ("é", rng.randint(0, 9))]
    for key, value in named[: rng.randint(0, 3)]:
        names[key] = value
    items = list(names.items())
    rng.shuffle(items)
    return dict(items)


EXPRESSIONS_OVER_SHAPES = ["a", "b", "é", "[a, b, é]", "a * 2 if é else b", "str(b) + str(a)", "filler_4"]


@pytest.mark.parametrize("expression", EXPRESSIONS_OVER_SHAPES)
def test_one_expression_over_dicts_of_every_shape_reads_as_eval(expression):
    # Each name remembers where the last dict held it; dicts of other sizes,
    # orders and deletions must find it (or not) all the same.
    import random

    rng = random.Random(expression)
    builtins = {"str": str}
    for _ in range(300):
        names = shaped_names(rng, rng.choice([0, 1, 3, 8, 9, 12, 30, 45]))
        try:
            expected = eval(expression, {"__builtins__": builtins}, dict(names))
        except (NameError, TypeError) as error:
            expected = type(error)
        try:
            got = fast_eval(expression, names)
        except Exception as error:  # simpleeval's classes
            got = {"NameNotDefined": NameError, "TypeError": TypeError}.get(type(error).__name__, type(error))
        assert got == expected, (expression, names)
        if expression in ("a", "b") and isinstance(got, (str, float)):
            assert got is names[expression]  # a lone name is the caller's own object
