"""Bounded work: the big-integer budget of an evaluation, the text limit of
str(), cut echoes in messages, and round() with an ndigits of any width.

The cases that build or refuse huge integers run in a child process under an
address-space limit, so that a regression that lets the work grow again fails
its test instead of stalling or exhausting the machine."""

import json
import subprocess
import sys
import textwrap

import pytest

from conftest import VIRTUAL_SIZE_SOURCE, Raises, check, too_high
from bron_simpleeval import fast_eval

P = 1000007
POWER = "4000000 ** 4000000"
POWER_BITS = 87726275
BIG_NAMES = "{'x': 1 << (64 * 7_000_000), 'y': 1 << (64 * 2_000_000), 'm': 1 << (64 * 1_000_000), 'k': 1 << (64 * 500_000)}"
X_TEXT = "<integer of 448000001 bits>"
Y_TEXT = "<integer of 128000001 bits>"
TOO_LONG = Raises("IterableTooLong", "Sorry, writing that out would make something too long.")


CHILD = VIRTUAL_SIZE_SOURCE + textwrap.dedent(
    """
    import json, resource, sys
    from bron_simpleeval import fast_eval

    text, names_source = json.load(sys.stdin)
    names = eval(names_source)
    resource.setrlimit(resource.RLIMIT_AS, (virtual_size() + (2 << 30), resource.RLIM_INFINITY))
    try:
        result = fast_eval(text, names)
    except Exception as error:
        print(json.dumps([type(error).__name__, str(error)]))
    else:
        print(json.dumps(["value", result]))
    """
)


def evaluate_in_child(text, names_source):
    """[class name, message] of the failure, or ["value", result]."""
    done = subprocess.run(
        [sys.executable, "-c", CHILD], input=json.dumps([text, names_source]), capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout)


def repunit_mod(digits, modulus):
    """int('1' * digits) % modulus, without building the integer."""
    return (pow(10, digits, modulus) - 1) * pow(9, -1, modulus) % modulus


# The power and a few linear operations on it fit the budget, exactly as before.
BUDGET_VALUES = [
    (f"{POWER} % {P}", "{}", pow(4000000, 4000000, P)),
    (f"-({POWER}) < 0", "{}", True),
    (f"({POWER} + 1) % {P}", "{}", (pow(4000000, 4000000, P) + 1) % P),
    (f"(abs(-({POWER})) + 1) % {P}", "{}", (pow(4000000, 4000000, P) + 1) % P),
    (f"bool({POWER})", "{}", True),
    (f"{POWER} * 3 % {P}", "{}", 3 * pow(4000000, 4000000, P) % P),
    # 4000000 is 2**8 * 15625: the quotient by 2**64 is exact
    (f"{POWER} // 2 ** 64 % {P}", "{}", pow(2, 32000000 - 64, P) * pow(15625, 4000000, P) % P),
    (f"4000000 ** 2000000 * 4000000 ** 1000000 % {P}", "{}", pow(4000000, 3000000, P)),
    (f"(m + m) % {P}", BIG_NAMES, 2 * pow(2, 64 * 1_000_000, P) % P),
    (f"k * k % {P}", BIG_NAMES, pow(2, 128 * 500_000, P)),
    ("bool(x)", BIG_NAMES, True),
    ("x % 3", BIG_NAMES, 1),  # a one-word divisor: one linear pass
    (f"int(s) % {P}", "{'s': '1' * 1_000_000}", repunit_mod(1_000_000, P)),
    # 4000000 is 2**8 * 5**6: the power is a multiple of 10**5, and rounds to itself
    (f"round({POWER}, -5) % {P}", "{}", pow(4000000, 4000000, P)),
    # every digit rounds away: 10**(10**8) is never built
    (f"round({POWER}, -10 ** 8)", "{}", 0),
]


@pytest.mark.parametrize("text, names_source, expected", BUDGET_VALUES, ids=lambda v: str(v)[:40])
def test_work_within_the_budget_is_exact(text, names_source, expected):
    assert evaluate_in_child(text, names_source) == ["value", expected]


BUDGET_REFUSALS = [
    # a second power of the largest size is beyond the budget, wherever it stands
    ("*".join([f"({POWER})"] * 8), "{}", too_high(POWER)),
    ("[" + ", ".join([POWER] * 100) + "]", "{}", too_high(POWER)),
    ("[" + ", ".join([POWER] * 1000) + "]", "{}", too_high(POWER)),
    (f"{POWER} == {POWER}", "{}", too_high(POWER)),
    (
        "4000000 ** 2000000 * 4000000 ** 2000000",
        "{}",
        too_high("<integer of 43863138 bits> * <integer of 43863138 bits>"),
    ),
    ("y * y", BIG_NAMES, too_high(f"{Y_TEXT} * {Y_TEXT}")),
    # linear operations on a value too long to copy, negate or combine twice
    ("-x", BIG_NAMES, too_high("-" + X_TEXT)),
    ("~x", BIG_NAMES, too_high("~" + X_TEXT)),
    ("abs(x)", BIG_NAMES, too_high(f"abs({X_TEXT})")),
    ("x + 1", BIG_NAMES, too_high(f"{X_TEXT} + 1")),
    ("x - y", BIG_NAMES, too_high(f"{X_TEXT} - {Y_TEXT}")),
    ("x & 1", BIG_NAMES, too_high(f"{X_TEXT} & 1")),
    ("x | 1", BIG_NAMES, too_high(f"{X_TEXT} | 1")),
    ("x ^ 1", BIG_NAMES, too_high(f"{X_TEXT} ^ 1")),
    ("x // 3", BIG_NAMES, too_high(f"{X_TEXT} // 3")),
    ("x % 10 ** 30", BIG_NAMES, too_high(f"{X_TEXT} % {10**30}")),
    ("round(x, -1000)", BIG_NAMES, too_high(f"round({X_TEXT}, -1000)")),
    (f"round({POWER}, -1000)", "{}", too_high(f"round(<integer of {POWER_BITS} bits>, -1000)")),
    # every mention of a big name copies it
    ("x == x", BIG_NAMES, too_high("x")),
    ("[x, x]", BIG_NAMES, too_high("x")),
    ("[" + ", ".join(["m"] * 100) + "]", BIG_NAMES, too_high("m")),
    # conversions to and from decimal text
    (f"len(str({POWER}))", "{}", TOO_LONG),
    (f"int(str([{POWER}]))", "{}", TOO_LONG),
    ("str(x)", BIG_NAMES, TOO_LONG),
    ("int(s)", "{'s': '1' * 20_000_000}", too_high("int('" + "1" * 199 + ")")),
]


@pytest.mark.parametrize("text, names_source, expected", BUDGET_REFUSALS, ids=lambda v: str(v)[:40])
def test_work_beyond_the_budget_is_refused(text, names_source, expected):
    assert evaluate_in_child(text, names_source) == [expected.cls.__name__, expected.message]


def test_budget_is_per_evaluation():
    """Each call starts with a full budget: the same heavy text evaluates
    again and again."""
    for _ in range(3):
        assert fast_eval(f"{POWER} % {P}", {}) == pow(4000000, 4000000, P)


# ---------------------------------------------------------------- str() and its text limit

STR_CASES = [
    ("len(str(10 ** 99999))", {}, 100000),  # 100,000 digits
    ("len(str(10 ** 100000 - 1))", {}, 100000),  # GMP's digit estimate is one over here
    ("len(str(-(10 ** 99998)))", {}, 100000),  # the sign counts
    ("len(str([10 ** 99997]))", {}, 100000),
    ("len(str((x,)))", {"x": 10**99996}, 100000),
    ("len(str(s))", {"s": "\u00e9" * 100000}, 100000),  # characters, not bytes
    ("len(str([s, s]))", {"s": "a" * 49996}, 100000),
    ("str(10 ** 100000)", {}, TOO_LONG),
    ("str(-(10 ** 99999))", {}, TOO_LONG),
    ("str([10 ** 99998])", {}, TOO_LONG),
    ("str({1: x})", {"x": 10**99997}, TOO_LONG),
    ("str(s)", {"s": "a" * 100001}, TOO_LONG),
    ("str([s, s])", {"s": "a" * 49997}, TOO_LONG),
    ("str([s, s, s])", {"s": "\u00e9" * 10**7}, TOO_LONG),
    ("str(" + "[" * 10 + "s" + "]" * 10 + ")", {"s": "a" * 10**6}, TOO_LONG),
]


def case_id(value):
    """A test id that never writes a huge integer (Python refuses to)."""
    return "names" if isinstance(value, dict) else str(value)[:40]


@pytest.mark.parametrize("expr, names, expected", STR_CASES, ids=case_id)
def test_str_text_limit(expr, names, expected):
    check(expr, names, expected)


# ---------------------------------------------------------------- echoed texts

ECHOED_TEXTS = ["x", "1" * 198 + "x", "1" * 199 + "x", "1" * 200 + "x", "1" * 300 + "x", "\u00e9" * 300, " " * 250 + "x"]


def python_int_message(text):
    try:
        int(text)
    except ValueError as error:
        return str(error)
    raise AssertionError("int() accepted " + text)


@pytest.mark.parametrize("text", ECHOED_TEXTS, ids=len)
def test_int_echo_is_cut_as_python_cuts_it(text):
    check("int(s)", {"s": text}, Raises("InvalidExpression", python_int_message(text)))


@pytest.mark.parametrize("text", ECHOED_TEXTS, ids=len)
def test_float_echo_is_cut_like_int(text):
    """Python echoes the whole text here; the echo is cut as int()'s is."""
    check("float(s)", {"s": text}, Raises("InvalidExpression", "could not convert string to float: " + repr(text)[:200]))


def test_parser_names_a_long_literal_by_size():
    check(
        "(1 " + "2" * 5000,
        {},
        Raises("InvalidExpression", "Sorry, expected RParen but found BigIntLit(<integer of 16608 bits>)"),
    )


def test_echo_of_a_huge_text_is_short():
    with pytest.raises(Exception) as caught:
        fast_eval("int(s)", {"s": "x" * 10**7})
    assert len(str(caught.value)) == len("invalid literal for int() with base 10: ") + 200


# ---------------------------------------------------------------- round() and a wide ndigits

ROUND_AGREEMENT = [
    (123.456, 2147483647),
    (123.456, 2147483648),
    (123.456, 4294967296),
    (123.456, -4294967295),
    (123.456, -(2**31)),
    (123.456, 2**63),
    (-123.456, -(2**63)),
    (1.5, 2**100),
    (-2.5, -(2**100)),
    (0.0, 2**64),
    (5e-324, 2**40),
    (1e308, -(2**40)),
    (123.456, True),
    (123.456, 1),
    (8979323, 2**63),
    (8979323, 2**200),
    (True, 2**70),
]


@pytest.mark.parametrize("x, n", ROUND_AGREEMENT, ids=repr)
def test_round_with_any_ndigits_agrees_with_python(x, n):
    check("round(x, n)", {"x": x, "n": n}, round(x, n))
