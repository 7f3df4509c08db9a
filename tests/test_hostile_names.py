"""Reading `names` runs no Python code: subclasses are read by value, whatever they override.

Each row runs in a child process, so that a crash (a lie taken for a length,
a dict freed under the loop) shows as a failure of that row.
"""

import subprocess
import sys
import textwrap

import pytest

# The child builds subclasses of one base whose methods all misbehave in one
# way once armed, reads every value through fast_eval, and checks that each
# comes back by value, as the plain type, and that no method ran.
CHILD = textwrap.dedent(
    """
    import sys

    from bron_simpleeval import fast_eval

    base_name, behaviour = sys.argv[1:]
    armed = False
    calls = []
    names = {}

    VALUES = {
        "int": [0, 7, -7, 2**63 - 1, -(2**63), 2**63, -(2**63) - 1, 2**100, -(2**100), 2**127 - 1,
                -(2**127), 2**127, -(2**127) - 1, 2**128, -(2**128), 2**200, -(2**200) + 1,
                2**256 - 1, -(2**256), 10**5000, -(10**5000)],
        "str": ["", "abc", "é" * 20, "x" * 100, "\\x00"],
        "float": [0.0, -0.0, 1.5, -1e300, float("inf"), float("-inf"), float("nan")],
    }[base_name]
    METHODS = {
        "int": ["__abs__", "__index__", "__int__", "__float__", "__str__", "__repr__", "__format__",
                "__eq__", "__ne__", "__hash__", "__bool__", "__neg__", "__pos__", "__invert__",
                "__lt__", "__and__", "__rshift__", "__sizeof__", "bit_length", "to_bytes"],
        "str": ["__str__", "__repr__", "__format__", "__eq__", "__ne__", "__hash__", "__len__",
                "__iter__", "__getitem__", "__add__", "__contains__", "encode"],
        "float": ["__float__", "__index__", "__int__", "__abs__", "__str__", "__repr__", "__eq__",
                  "__hash__", "__bool__", "__neg__", "hex", "as_integer_ratio"],
        "dict": ["__iter__", "__len__", "__getitem__", "__contains__", "__eq__", "keys", "items",
                 "values", "get"],
    }
    # What each method says when it lies: the right type, the wrong value.
    LIES = {"__str__": "5", "__repr__": "5", "__format__": "5", "hex": "5", "encode": b"5",
            "__eq__": True, "__ne__": False, "__contains__": True, "__bool__": False, "__hash__": 0,
            "__len__": 0, "__float__": 5.0, "__iter__": iter("5"), "keys": [], "items": [],
            "values": [], "as_integer_ratio": (5, 1), "to_bytes": b"5"}


    def refill():
        # Frees the names' objects and reuses their memory for others.
        dict.clear(names)
        for i in range(64):
            dict.__setitem__(names, f"junk{i}", 10**40 + i if i % 2 else "junk" * i)


    def hostile(base, method):
        original = getattr(base, method, None)  # float has no __index__: the subclass adds one

        def misbehave(self, *args, **kwargs):
            if not armed:
                return original(self, *args, **kwargs) if original else NotImplemented
            calls.append(f"{base.__name__}.{method}")
            if behaviour == "raise":
                raise RuntimeError(method)
            if behaviour == "wrong_type":
                return 1.5
            if behaviour == "refill":
                refill()
            return LIES.get(method, 5)

        return misbehave


    def subclass(base):
        methods = {method: hostile(base, method) for method in METHODS[base.__name__]}
        return type(f"Hostile{base.__name__}", (base,), methods)


    value_type = subclass({"int": int, "str": str, "float": float}[base_name])
    key_type = subclass(str)
    names = subclass(dict)()
    for i, value in enumerate(VALUES):
        names[key_type(f"v{i}")] = value_type(value)
    expr = "[" + ", ".join(f"v{i}" for i in range(len(VALUES))) + "]"


    def canonical(value):
        return (type(value).__name__, value.hex() if type(value) is float else value)


    sys.set_int_max_str_digits(0)
    armed = True
    result = fast_eval(expr, names)
    armed = False
    assert not calls, f"Python code ran while names were read: {sorted(set(calls))}"
    assert list(map(canonical, result)) == list(map(canonical, VALUES)), result
    assert len(names) == len(VALUES), "names changed"
    """
)


@pytest.mark.parametrize("behaviour", ["lie", "wrong_type", "refill", "raise"])
@pytest.mark.parametrize("base", ["int", "str", "float"])
def test_subclasses_are_read_by_value_without_running_their_methods(base, behaviour):
    done = subprocess.run([sys.executable, "-c", CHILD, base, behaviour], capture_output=True, text=True)
    assert done.returncode == 0, f"status {done.returncode}\n{done.stderr[-3000:]}"


# Converting a result may run Python code (a replaced builtins.int) that
# empties `names`; the texts the result took from it must not go with them.
RESULT_AFTER_NAMES_FREED = textwrap.dedent(
    """
    import builtins

    from bron_simpleeval import fast_eval

    names = {"big": 2**200, "text": "".join(["abc"] * 50), "wide": "é" * 40}
    real_int = builtins.int

    def emptying_int(value):
        names.clear()
        names.update({f"junk{i}": "junk" * i for i in range(64)})
        return real_int(value)

    builtins.int = emptying_int
    result = fast_eval("[big, text, (big, wide), text + '!']", names)
    builtins.int = real_int
    assert result == [2**200, "abc" * 50, (2**200, "é" * 40), "abc" * 50 + "!"], result
    """
)


def test_result_texts_survive_names_emptied_while_converting():
    done = subprocess.run([sys.executable, "-c", RESULT_AFTER_NAMES_FREED], capture_output=True, text=True)
    assert done.returncode == 0, f"status {done.returncode}\n{done.stderr[-3000:]}"
