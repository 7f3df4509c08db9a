"""Inputs kept from the crash fuzzer (tools/fuzz.sh), replayed through
fast_eval: each must give a value or one of the expected errors, never
crash or raise anything else. The seeds of the fuzzer run too."""

import pytest

from bron_simpleeval import fast_eval
from conftest import SIMPLEEVAL_ERRORS, SOURCE_ROOT

# Read at collection, before fixtures exist: through conftest's SOURCE_ROOT.
FUZZ = SOURCE_ROOT / "fuzz"
CASES = sorted(p for folder in ("regressions", "seeds") for p in (FUZZ / folder).iterdir() if p.name != ".keep")

# The scalar names of the fuzz target (its containers cannot come from `names`).
NAMES = {"x": 7, "n": -(2**63), "w": 1 << 100, "g": 2**300, "f": -2.5, "b": True, "z": None, "s": "h\u00e9llo w\u20acrld"}


def names_of_line(line):
    """The names an input's "#name=value;..." line gives the fuzz target:
    each value evaluated without names, kept when it is a scalar."""
    names = {}
    for item in line[1:].split(";"):
        name, equals, value_text = item.partition("=")
        if not equals:
            continue
        try:
            value = fast_eval(value_text, {})
        except SIMPLEEVAL_ERRORS:
            continue
        if value is None or isinstance(value, (int, float, str)):
            names[name] = value
    return names


def split_input(text):
    if not text.startswith("#"):
        return text, NAMES
    line, _, expression = text.partition("\n")
    return expression, names_of_line(line)


@pytest.mark.parametrize("path", CASES, ids=lambda p: p.name)
def test_fuzz_input_is_handled(path):
    expression, names = split_input(path.read_bytes().decode("utf-8"))
    try:
        fast_eval(expression, names)
    except SIMPLEEVAL_ERRORS:
        pass
