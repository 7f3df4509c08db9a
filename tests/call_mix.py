"""A mix of fast_eval calls that takes every error path of the module and
returns every kind of result, for the stress, memory and memcheck runs.

Each entry is (positional arguments, keyword arguments, expected): expected
is either the result value or the exception class raised.
"""

import simpleeval

LONG_TEXT = "x" * 60000
NAMES = {
    "i": 7,
    "w": 2**100,
    "big": 3**500,
    "neg": -(2**300),
    "f": 2.5,
    "nan": float("nan"),
    "s": "h\u00e9llo",
    "long": LONG_TEXT,
    "t": True,
    "z": None,
}

SUCCESSES = [
    (("i * 3 + 1", NAMES), {}, 22),
    (("w + 1", NAMES), {}, 2**100 + 1),
    (("big * neg // 7", NAMES), {}, 3**500 * -(2**300) // 7),
    (("2 ** 1000 % 1000007", {}), {}, 2**1000 % 1000007),
    (("f / 4", NAMES), {}, 0.625),
    (("s + '!' * 3", NAMES), {}, "h\u00e9llo!!!"),
    (("[i, f, s, t, z, (1, 'a'), {'k': [w]}]", NAMES), {}, [7, 2.5, "h\u00e9llo", True, None, (1, "a"), {"k": [2**100]}]),
    (("{1, 2, 2, i}", NAMES), {}, {1, 2, 7}),
    (("str([1.5, 'a', None, {2: (3,)}])", {}), {}, "[1.5, 'a', None, {2: (3,)}]"),
    (("len(long) if t and not z else 0", NAMES), {}, 60000),
    (("min(3, i, 9) + max([1, 4]) + abs(-2) + round(2.5) + int('12') + sum((1, 2))", NAMES), {}, 3 + 4 + 2 + 2 + 12 + 3),
    (("float('1e3') + bool('') + randint(1) + rand() * 0", {}), {}, 1000.0),
    (("-9223372036854775807 - 1 - 1", {}), {}, -(2**63) - 1),
    (("~w >> 3 | 1 << 70 & -1 ^ 5", NAMES), {}, ~(2**100) >> 3 | 1 << 70 & -1 ^ 5),
    (("'\u00e9' in s and 3 not in [1, 2] and z is None", NAMES), {}, True),
    ((), {"expr": "i", "names": NAMES}, 7),
]

FAILURES = [
    # expression errors, one or more per kind
    (("nope + 1", {}), {}, simpleeval.NameNotDefined),
    (("nope(1)", {}), {}, simpleeval.FunctionNotDefined),
    (("s.upper()", NAMES), {}, simpleeval.FeatureNotAvailable),
    (("s[0]", NAMES), {}, simpleeval.InvalidExpression),
    (("lambda: 1", {}), {}, simpleeval.FeatureNotAvailable),
    (("[x for x in s]", NAMES), {}, simpleeval.FeatureNotAvailable),
    (("f'{i}'", NAMES), {}, simpleeval.InvalidExpression),
    (("2 ** 4000001", {}), {}, simpleeval.NumberTooHigh),
    (("4000001 ** 2", {}), {}, simpleeval.NumberTooHigh),
    (("2.0 ** 5e6", {}), {}, simpleeval.NumberTooHigh),
    (("1 << 10001", {}), {}, simpleeval.NumberTooHigh),
    (("(1 << 1024) >> 1", {}), {}, simpleeval.NumberTooHigh),
    (("long + long", NAMES), {}, simpleeval.IterableTooLong),
    (("'ab' * 10 ** 30", {}), {}, simpleeval.IterableTooLong),
    (("'" + "y" * 100001 + "'", {}), {}, simpleeval.IterableTooLong),
    (("1 +", {}), {}, simpleeval.InvalidExpression),
    (("   ", {}), {}, simpleeval.InvalidExpression),
    (("(1, 2", {}), {}, simpleeval.InvalidExpression),
    (("'open", {}), {}, simpleeval.InvalidExpression),
    (("0x", {}), {}, simpleeval.InvalidExpression),
    (("1e+", {}), {}, simpleeval.InvalidExpression),
    (("1 < 2 < 3", {}), {}, simpleeval.InvalidExpression),
    (("(" * 2001 + "1" + ")" * 2001, {}), {}, simpleeval.InvalidExpression),
    (("1 / 0", {}), {}, simpleeval.InvalidExpression),
    (("w // 0", NAMES), {}, simpleeval.InvalidExpression),
    (("f % 0.0", NAMES), {}, simpleeval.InvalidExpression),
    (("1 < 'a'", {}), {}, simpleeval.InvalidExpression),
    (("nan < 1", NAMES), {}, simpleeval.InvalidExpression),
    (("1 in 2", {}), {}, simpleeval.InvalidExpression),
    (("1 in 'a'", {}), {}, simpleeval.InvalidExpression),
    (("-'a'", {}), {}, simpleeval.InvalidExpression),
    (("~1.5", {}), {}, simpleeval.InvalidExpression),
    (("1.5 & 1", {}), {}, simpleeval.InvalidExpression),
    (("1 << -1", {}), {}, simpleeval.InvalidExpression),
    (("[1] + [2]", {}), {}, simpleeval.InvalidExpression),
    (("len(1)", {}), {}, simpleeval.InvalidExpression),
    (("int('x')", {}), {}, simpleeval.InvalidExpression),
    (("float('x')", {}), {}, simpleeval.InvalidExpression),
    (("round(1, 2.0)", {}), {}, simpleeval.InvalidExpression),
    (("min()", {}), {}, simpleeval.InvalidExpression),
    (("sum(1)", {}), {}, simpleeval.InvalidExpression),
    (("randint('a')", {}), {}, simpleeval.InvalidExpression),
    (("abs(1, 2)", {}), {}, simpleeval.InvalidExpression),
    (("[1, 2, [3, 'a' + 1]]", {}), {}, simpleeval.InvalidExpression),
    # bad arguments and names
    (("1", {}, 3), {}, TypeError),
    (("1",), {}, TypeError),
    (("1",), {"nams": {}}, TypeError),
    ((b"1", {}), {}, TypeError),
    (("1", [("x", 1)]), {}, TypeError),
    (("1", {1: 2}), {}, TypeError),
    (("1", {"a": [1]}), {}, TypeError),
    (("1", {"a": 1, "b": 1j}), {}, TypeError),
    (("\ud800", {}), {}, UnicodeEncodeError),
    (("1", {"\udc00": 1}), {}, UnicodeEncodeError),
    # the interpreter's own error while the result is built
    (("{[1]: 2}", {}), {}, TypeError),
    (("{1, [2]}", {}), {}, TypeError),
]

CALLS = SUCCESSES + FAILURES


def run_call(args, kwargs, expected):
    """Makes one call; returns a description of what went wrong, or None."""
    from bron_simpleeval import fast_eval

    is_failure = isinstance(expected, type) and issubclass(expected, BaseException)
    try:
        result = fast_eval(*args, **kwargs)
    except BaseException as error:  # every outcome is compared, none escapes
        if is_failure and type(error) is expected:
            return None
        return f"{args!r:.60}: raised {type(error).__name__}: {error}"
    if is_failure:
        return f"{args!r:.60}: returned {result!r:.60} instead of raising {expected.__name__}"
    if result != expected or type(result) is not type(expected):
        return f"{args!r:.60}: returned {result!r:.60}, expected {expected!r:.60}"
    return None


def run_mix(rounds):
    """Every call of the mix, `rounds` times; the problems found."""
    problems = []
    for _ in range(rounds):
        for args, kwargs, expected in CALLS:
            problem = run_call(args, kwargs, expected)
            if problem:
                problems.append(problem)
    return problems
