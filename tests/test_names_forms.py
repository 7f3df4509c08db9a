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
