"""The nesting limit in one place: every construct that nests, as texts of
a given depth with the values they evaluate to; the table of texts at,
below and beyond the limit with their outcomes; and a child-process runner
that evaluates constructs on a thread of a chosen stack size (or on a main
thread under a stack limit), so that a stack overflow is seen as a crash
instead of ending the caller.

Used by the nesting tests and by tools/nesting_probe.py.
"""

import itertools
import json
import resource
import subprocess
import sys
from dataclasses import dataclass
from typing import Callable

from conftest import Raises

TOO_DEEP = "Sorry, the expression is too deeply nested"
LIMIT = 2000  # the parser's nesting limit
DEEPEST = "deepest"  # in place of a depth: find the deepest one accepted


@dataclass(frozen=True)
class Construct:
    text: Callable  # depth -> expression text nesting that many levels
    value: Callable  # depth -> the value it evaluates to
    # Deepest depth expected to evaluate anywhere: the interpreter's own
    # comparison of nested tuples stops with RecursionError earlier.
    deepest: int = LIMIT - 1


def nested(opening, middle, closing, depth):
    return opening * depth + middle + closing * depth


def nest(opening, middle, closing):
    return lambda n: nested(opening, middle, closing, n)


def cycled(pairs, n):
    return list(itertools.islice(itertools.cycle(pairs), n))


def mixture(pairs, middle):
    """Nests (opening, closing, meaning) triples in turn, outermost first;
    each is one level of nesting."""

    def text(n):
        chosen = cycled(pairs, n)
        return "".join(o for o, _, _ in chosen) + middle + "".join(c for _, c, _ in reversed(chosen))

    def value(n):
        result = 1
        for _, _, meaning in reversed(cycled(pairs, n)):
            result = meaning(result)
        return result

    return Construct(text, value)


def wrapped(n, wrap, leaf=1):
    value = leaf
    for _ in range(n):
        value = wrap(value)
    return value


def deep_list(n, leaf="1"):
    return "[" * n + leaf + "]" * n


def deep_tuple(n, leaf="1"):
    return "(" * n + leaf + ",)" * n


def deep_set(n):
    return "{" * n + "1" + "}" * n


def deep_dict(n):
    return "{1: " * n + "1" + "}" * n


# More members than this make a set or dict display hash its members
# (INDEXED_MEMBERS_THRESHOLD in src/eval/member_index.h).
INDEXED_MEMBERS = 13


def distinct_deep_set(n):
    """A set display of INDEXED_MEMBERS distinct tuples nesting n - 1 levels."""
    return "{" + ", ".join(deep_tuple(n - 1, str(leaf)) for leaf in range(INDEXED_MEMBERS)) + "}"


def identity(v):
    return v


CONTAINER_MIX = [
    ("[", "]", lambda v: [v]),
    ("(", ",)", lambda v: (v,)),
    ("{1: ", "}", lambda v: {1: v}),
    ("(1 and ", ")", identity),
    ("(", " if 1 else 0)", identity),
    ("(", ")", identity),
    ("(0 or ", ")", identity),
]
NUMBER_MIX = [
    ("abs(", ")", abs),
    ("not ", "", lambda v: not v),
    ("(1 and ", ")", identity),
    ("-", "", lambda v: -v),
    ("min(", ")", identity),
    ("(1 if ", " else 0)", lambda v: 1 if v else 0),
    ("~", "", lambda v: ~v),
    ("(", " == 1)", lambda v: v == 1),
]

BIG_LEAF = "len(str(7 ** 77777)) + 3 ** 100000 % 1000003"
BIG_LEAF_VALUE = 65730 + pow(3, 100000, 1000003)

CONSTRUCTS = {
    "parentheses": Construct(nest("(", "1", ")"), lambda n: 1),
    "list": Construct(nest("[", "1", "]"), lambda n: wrapped(n, lambda v: [v])),
    "tuple": Construct(nest("(", "1", ",)"), lambda n: wrapped(n, lambda v: (v,))),
    "set": Construct(lambda n: "len(" + "{" * (n - 1) + "1" + "}" * (n - 1) + ")", lambda n: 1),
    "dict_key": Construct(lambda n: "len(" + "{" * (n - 1) + "1" + ": 1}" * (n - 1) + ")", lambda n: 1),
    "dict_value": Construct(nest("{1: ", "1", "}"), lambda n: wrapped(n, lambda v: {1: v})),
    "neg": Construct(nest("-", "1", ""), lambda n: (-1) ** n),
    "not": Construct(nest("not ", "1", ""), lambda n: n % 2 == 0),
    "invert": Construct(nest("~", "1", ""), lambda n: -2 if n % 2 else 1),
    "power": Construct(nest("", "1", " ** 1"), lambda n: 1),
    "abs": Construct(nest("abs(", "-1", ")"), lambda n: 1),
    "min": Construct(nest("min(", "1", ")"), lambda n: 1),
    "if_test": Construct(nest("(1 if ", "1", " else 0)"), lambda n: 1),
    "if_body": Construct(nest("(", "1", " if 1 else 0)"), lambda n: 1),
    "if_else": Construct(nest("0 if 0 else ", "1", ""), lambda n: 1),
    "and": Construct(nest("(1 and ", "1", ")"), lambda n: 1),
    "or": Construct(nest("(0 or ", "1", ")"), lambda n: 1),
    "compare_left": Construct(nest("(", "1", " < 2)"), lambda n: True),
    "compare_right": Construct(nest("(1 == ", "1", ")"), lambda n: True),
    "binary_right": Construct(nest("(1 - ", "1", ")"), lambda n: 1 - n % 2),
    "container_mix": mixture(CONTAINER_MIX, "1"),
    "number_mix": mixture(NUMBER_MIX, "1"),
    # GMP's scratch space at the innermost level, under a nesting whose
    # frames are as small as any (the parenthesized leaf nests 4 levels)
    "big_numbers_innermost": Construct(
        lambda n: "-" * (n - 4) + "(" + BIG_LEAF + ")", lambda n: (-1) ** (n - 4) * BIG_LEAF_VALUE
    ),
    # operations on values as deep as the expression: each builds its values
    # with the walk, then compares, hashes, writes, converts and frees them
    # from a shallower frame
    "equal": Construct(lambda n: deep_list(n) + " == " + deep_list(n), lambda n: True),
    "not_equal": Construct(lambda n: deep_list(n) + " != " + deep_list(n), lambda n: False),
    "is": Construct(lambda n: deep_tuple(n) + " is " + deep_tuple(n), lambda n: True),
    "less": Construct(lambda n: deep_list(n) + " < " + deep_list(n), lambda n: False),
    "in": Construct(lambda n: deep_list(n - 1) + " in [" + deep_list(n - 1) + "]", lambda n: True),
    "in_set": Construct(lambda n: deep_tuple(n - 1) + " in {" + deep_tuple(n - 1) + "}", lambda n: True),
    "in_dict": Construct(lambda n: deep_tuple(n - 1) + " not in {" + deep_tuple(n - 1) + ": 1}", lambda n: False),
    "str": Construct(lambda n: "len(str(" + deep_list(n - 2) + "))", lambda n: 2 * (n - 2) + 1),
    "max": Construct(lambda n: "max(" + deep_list(n - 1) + ", " + deep_list(n - 1) + ")", lambda n: wrapped(n - 1, lambda v: [v])),
    "min_of_lists": Construct(lambda n: "min(" + deep_list(n - 1) + ", " + deep_list(n - 1, "0") + ")", lambda n: wrapped(n - 1, lambda v: [v], 0)),
    # displays whose members or keys are equal, de-duplicated by comparing
    # them; beyond INDEXED_MEMBERS members, by hashing them first
    "set_members": Construct(lambda n: "len({" + deep_tuple(n - 2) + ", " + deep_tuple(n - 2) + "})", lambda n: 1),
    "dict_keys": Construct(lambda n: "len({" + deep_tuple(n - 2) + ": 1, " + deep_tuple(n - 2) + ": 2})", lambda n: 1),
    "set_members_hashed": Construct(lambda n: "len({" + ", ".join([deep_tuple(n - 2)] * INDEXED_MEMBERS) + "})", lambda n: 1),
    "dict_keys_hashed": Construct(
        lambda n: "len({" + ", ".join([deep_tuple(n - 2) + ": 1"] * INDEXED_MEMBERS) + "})", lambda n: 1
    ),
    "set_equal_hashed": Construct(lambda n: distinct_deep_set(n) + " == " + distinct_deep_set(n), lambda n: True),
    # freed: a dict whose key and value both nest
    "free_deep_entry": Construct(lambda n: "len({" + deep_tuple(n - 2) + ": " + deep_dict(n - 2) + "})", lambda n: 1),
    "set_equal": Construct(lambda n: deep_set(n) + " == " + deep_set(n), lambda n: True),
    "set_str": Construct(lambda n: "len(str(" + deep_set(n - 2) + "))", lambda n: 2 * (n - 2) + 1),
    "dict_equal": Construct(lambda n: deep_dict(n) + " == " + deep_dict(n), lambda n: True),
    "dict_str": Construct(lambda n: "len(str(" + deep_dict(n - 2) + "))", lambda n: 5 * (n - 2) + 1),
    "tuple_less": Construct(lambda n: deep_tuple(n) + " < " + deep_tuple(n), lambda n: False),
    "set_of_tuple": Construct(lambda n: "{" + deep_tuple(n - 1) + "}", lambda n: {wrapped(n - 1, lambda v: (v,))}),
    # keys whose hashes collide (hash(-1) == hash(-2)): the interpreter
    # compares them while it builds the result
    "colliding_keys": Construct(
        lambda n: "{" + deep_tuple(n - 1, "-1") + ": 1, " + deep_tuple(n - 1, "-2") + ": 2}",
        lambda n: {wrapped(n - 1, lambda v: (v,), -1): 1, wrapped(n - 1, lambda v: (v,), -2): 2},
        deepest=1000,
    ),
}

# The constructs that build deep values with the walk and then operate on
# them: comparisons, membership, hashing and de-duplication, text forms,
# min and max, the conversion of the result, freeing.
VALUE_OPERATIONS = (
    "equal", "not_equal", "is", "less", "tuple_less", "in", "in_set", "in_dict", "str", "set_str", "dict_str",
    "max", "min_of_lists", "set_members", "dict_keys", "set_members_hashed", "dict_keys_hashed", "set_equal",
    "set_equal_hashed", "dict_equal", "set_of_tuple", "free_deep_entry",
)

# ---------------------------------------------------------------- the table

REFUSAL = Raises("InvalidExpression", TOO_DEEP)
NAMES = {"x": 1}  # the names every text of the table is evaluated with


def as_list(n, leaf):
    return wrapped(n, lambda v: [v], leaf)


def at(name, depth):
    """A row: the construct at this depth, with its value."""
    construct = CONSTRUCTS[name]
    return construct.text(depth), construct.value(depth)


def beyond(name, depth):
    """A row: the construct at this depth, refused."""
    return CONSTRUCTS[name].text(depth), REFUSAL


# Texts with their outcomes (a value, or a Raises), evaluated on the main
# thread and on a thread of default stack size: the constructs above by
# name and depth, and texts that no construct writes.
ACCEPTED_EVERYWHERE = [
    # everything CPython's own eval accepts: evaluated on every build
    at("parentheses", 200),
    at("neg", 1000),
    (" + ".join(["1"] * 1000), 1000),
    ("+".join(["1"] * 100000), 100000),  # left chains need no recursion at all
    (" - ".join(["1"] * 5000), 1 - 4999),
    (" and ".join(["1"] * 1000), 1),
    (" or ".join(["0"] * 1000), 0),
    (" or ".join(["0"] * 5000) + " or 7", 7),
    (nested("[", "", "]", 150), as_list(149, [])),
    at("not", 999),
    at("not", 1000),
]
NESTING_CASES = ACCEPTED_EVERYWHERE + [
    # up to the limit, construct by construct (an unoptimised build's larger
    # frames may have it refused as too deeply nested on the default stack)
    at("parentheses", LIMIT),
    (nested("(", "x", ")", 1500), 1),
    at("neg", LIMIT - 1),
    at("neg", LIMIT),
    ("+" * (LIMIT - 1) + "7", 7),
    at("invert", LIMIT),
    at("not", LIMIT - 1),
    at("not", LIMIT),
    (nested("abs(", "1", ")", LIMIT), 1),
    at("abs", LIMIT - 1),
    at("min", LIMIT),
    (nested("str(", "7", ")", LIMIT), "7"),
    at("power", LIMIT),
    at("if_else", LIMIT),
    at("if_test", LIMIT // 2),
    at("or", LIMIT // 2),
    at("and", LIMIT // 2),
    at("compare_left", LIMIT // 2),
    at("binary_right", LIMIT // 2),
    (nested("(-", "1", ")", LIMIT // 2), 1),
    (nested("[", "", "]", 1500), as_list(1499, [])),
    (nested("[", "", "]", LIMIT), as_list(LIMIT - 1, [])),
    at("list", LIMIT),
    at("dict_value", LIMIT - 1),
    # parsed in full, then refused for what follows
    (nested("(", "1", ")", LIMIT) + " 1", Raises(
        "InvalidExpression", f"Sorry, unexpected trailing tokens in expression '{nested('(', '1', ')', LIMIT)} 1'"
    )),
    # operations on values as deep as displays build them
    at("equal", LIMIT - 2),
    at("less", LIMIT - 2),
    at("in", LIMIT - 1),
    at("str", LIMIT),
    ("max(" + deep_list(LIMIT - 2) + ", " + deep_list(LIMIT - 2) + ") == " + deep_list(LIMIT - 2), True),
    ("bool(" + deep_list(LIMIT - 1) + ")", True),
    ("len(" + deep_dict(LIMIT - 1) + ")", 1),
    ("len(" + nested("(", "1,", ")", LIMIT - 1) + ")", 1),
    ("len({" + nested("(", "1,", ")", LIMIT - 2) + "})", 1),
    ("len(" + deep_dict(LIMIT - 2) + " or 0)", 1),
    *(at(name, LIMIT) for name in VALUE_OPERATIONS),
    # beyond the limit, construct by construct
    beyond("parentheses", LIMIT + 1),
    beyond("neg", LIMIT + 1),
    beyond("invert", LIMIT + 1),
    beyond("not", LIMIT + 1),
    (nested("[", "", "]", LIMIT + 1), REFUSAL),
    (nested("{", "", "}", LIMIT + 1), REFUSAL),
    (nested("(", "1,", ")", LIMIT + 1), REFUSAL),
    beyond("dict_value", LIMIT + 1),
    (nested("{(", "1,", ")}", LIMIT + 1), REFUSAL),
    (nested("len(", "'a'", ")", LIMIT + 1), REFUSAL),
    (nested("abs(", "1", ")", LIMIT + 1), REFUSAL),
    beyond("power", LIMIT + 1),
    beyond("if_else", LIMIT + 1),
    beyond("binary_right", LIMIT + 1),
    beyond("compare_left", LIMIT + 1),
    (nested("(-", "1", ")", LIMIT // 2 + 1), REFUSAL),
    *(beyond(name, LIMIT + 1) for name in VALUE_OPERATIONS),
    # hostile depths
    ("(" * 100000, REFUSAL),
    ("(" * 1_000_000, REFUSAL),
    beyond("parentheses", 100000),
    beyond("neg", 100000),
    ("-" * 1_000_000, REFUSAL),
    (nested("[", "", "]", 100000), REFUSAL),
    beyond("not", 100000),
    ("2 ** " * 100000 + "1", REFUSAL),
    ("1 if 1 else " * 100000 + "1", REFUSAL),
    (nested("{", "", "}", 100000), REFUSAL),
    (nested("f(", "", ")", 100000), REFUSAL),
]


def case_id(text):
    """A short id: the text's opening and its length."""
    return f"{text[:12]}...{len(text)}" if len(text) > 24 else text


# A configuration of the child: a thread with this stack size, or (size 0)
# the main thread under `ulimit -s 512`.
MAIN_THREAD_LIMIT = 512 << 10

CHILD = r"""
import json, sys, threading
sys.path.insert(0, sys.argv[2])
sys.set_int_max_str_digits(0)
import simpleeval
from bron_simpleeval import fast_eval
from conftest import same_value
from deep_nesting import CONSTRUCTS, DEEPEST, TOO_DEEP

def outcome(name, depth):
    construct = CONSTRUCTS[name]
    try:
        result = fast_eval(construct.text(depth), {})
    except simpleeval.InvalidExpression as error:
        return "refused" if str(error) == TOO_DEEP else "InvalidExpression: " + str(error)[:80]
    except Exception as error:
        return type(error).__name__ + ": " + str(error)[:80]
    return "evaluates" if same_value(result, construct.value(depth)) else "wrong value"

# The deepest depth accepted, by bisection: this runs the construct with as
# little stack left as the guard allows.
def deepest(name):
    low, high = 0, CONSTRUCTS[name].deepest + 1
    while high - low > 1:
        middle = (low + high) // 2
        found = outcome(name, middle)
        if found == "evaluates":
            low = middle
        elif found == "refused":
            high = middle
        else:
            return f"{found} at {middle}"
    return f"deepest {low}"

def run():
    for name, depth in json.loads(sys.stdin.read()):
        print(json.dumps(["start", name, depth]), flush=True)
        found = deepest(name) if depth == DEEPEST else outcome(name, depth)
        print(json.dumps([found, name, depth]), flush=True)

size = int(sys.argv[1])
if size == 0:
    run()
else:
    threading.stack_size(size)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
"""


def run_child(stack_size, cases, tests_dir):
    """Evaluates (construct name, depth) cases in one child process; returns
    {(name, depth): outcome}, with "crash" for the case running when the
    child died and nothing for cases after it. For the depth DEEPEST the
    outcome is "deepest N"."""

    def limit_main_stack():
        if stack_size == 0:
            resource.setrlimit(resource.RLIMIT_STACK, (MAIN_THREAD_LIMIT, MAIN_THREAD_LIMIT))

    done = subprocess.run(
        [sys.executable, "-c", CHILD, str(stack_size), str(tests_dir)],
        input=json.dumps(cases),
        capture_output=True,
        text=True,
        preexec_fn=limit_main_stack,
    )
    outcomes = {}
    for line in done.stdout.splitlines():
        what, name, depth = json.loads(line)
        outcomes[(name, depth)] = "crash" if what == "start" else what
    if done.returncode == 0 and len(outcomes) == len(cases):
        return outcomes
    running = [key for key, what in outcomes.items() if what == "crash"]
    return {**outcomes, "child": f"exit {done.returncode}, running {running}: {done.stderr[-500:]}"}
