"""Stress: many threads, nested calls, extreme nesting, reference counts,
memory over many calls, and the limits refusing before they allocate."""

import builtins
import keyword
import pathlib
import random
import resource
import subprocess
import sys
import textwrap
import threading

import pytest
import simpleeval
from hypothesis import given, settings
from hypothesis import strategies as st

from bron_simpleeval import fast_eval
from call_mix import NAMES, run_call, run_mix
from deep_nesting import CONSTRUCTS, DEEPEST, run_child
from python_agreement import SIMPLEEVAL_ERRORS

TOO_DEEP = "Sorry, the expression is too deeply nested"
LIMIT = 2000  # the parser's nesting limit


def in_thread(work):
    """Runs `work` in a new thread with the default stack; returns its
    result or raises what it raised."""
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        except BaseException as error:  # handed to the calling thread
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


# ---------------------------------------------------------------- threads


def distinct_texts(count):
    """More texts than a parse cache holds, each with its expected outcome."""
    texts = []
    for n in range(count):
        shape = n % 5
        if shape == 0:
            texts.append((f"x * {n} + {n}", {"x": n}, n * n + n))
        elif shape == 1:
            texts.append((f"'{n}' + s", {"s": "\u00e9"}, f"{n}\u00e9"))
        elif shape == 2:
            texts.append((f"[{n}, ({n},), {{{n}: 'v'}}]", {}, [n, (n,), {n: "v"}]))
        elif shape == 3:
            texts.append((f"2 ** {n % 200 + 64} - {n}", {}, 2 ** (n % 200 + 64) - n))
        else:
            texts.append((f"missing_{n} + 1", {}, simpleeval.NameNotDefined))
    return texts


def test_threads_evaluate_independently():
    texts = distinct_texts(1500)
    problems = []

    def work(seed):
        order = texts * 2
        random.Random(seed).shuffle(order)
        for text, names, expected in order:
            problem = run_call((text, names), {}, expected)
            if problem:
                problems.append(problem)
        problems.extend(run_mix(3))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # switch threads as often as the interpreter allows
    try:
        threads = [threading.Thread(target=work, args=(seed,)) for seed in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert problems == []


# ---------------------------------------------------------------- nested calls


def test_nested_calls_from_a_replaced_set():
    """A replaced builtins.set runs while a result is converted: calls made
    from it may empty the thread's parse cache, fail, and make sets again."""
    real_set = builtins.set
    texts = distinct_texts(1100)
    problems = []
    depth = [0]

    def replacement(items):
        depth[0] += 1
        try:
            if depth[0] == 1:
                problems.extend(run_mix(1))
                problems.extend(filter(None, (run_call((t, n), {}, e) for t, n, e in texts)))
                with pytest.raises(simpleeval.NameNotDefined):
                    fast_eval("nope", {})
                items = list(items) + [len(fast_eval("{1, 2}", {}))]
            return real_set(items)
        finally:
            depth[0] -= 1

    builtins.set = replacement
    try:
        result = fast_eval("[{7}, 'after', {8}]", {})
    finally:
        builtins.set = real_set
    assert result == [{7, 2}, "after", {8, 2}]
    assert problems == []


# ---------------------------------------------------------------- nesting


def nested(opening, middle, closing, depth):
    return opening * depth + middle + closing * depth


# Every construct that nests, at the deepest accepted depth (a parenthesised
# operator counts two levels): (text, expected).
HALF = LIMIT // 2
AT_THE_LIMIT = [
    (nested("(", "7", ")", LIMIT), 7),
    ("-" * (LIMIT - 1) + "7", -7),
    ("+" * (LIMIT - 1) + "7", 7),
    ("~" * LIMIT + "7", 7),
    ("not " * (LIMIT - 1) + "7", False),
    (nested("abs(", "-7", ")", LIMIT - 1), 7),
    (nested("min(", "7", ")", LIMIT), 7),
    (nested("str(", "7", ")", LIMIT), "7"),
    ("7" + " ** 1" * LIMIT, 7),
    ("0 if 0 else " * LIMIT + "7", 7),
    (nested("(1 if ", "7", " else 0)", HALF), 1),
    (nested("(0 or ", "7", ")", HALF), 7),
    (nested("(1 and ", "7", ")", HALF), 7),
    (nested("(", "1", " < 2)", HALF), True),
    (nested("(1 - ", "7", ")", HALF), 7 if HALF % 2 == 0 else -6),
]

BEYOND_THE_LIMIT = [
    nested("(", "7", ")", LIMIT + 1),
    "-" * (LIMIT + 1) + "7",
    "~" * (LIMIT + 1) + "7",
    "not " * (LIMIT + 1) + "7",
    nested("[", "", "]", LIMIT + 1),
    nested("(", "1,", ")", LIMIT + 1),
    nested("{1: ", "1", "}", LIMIT + 1),
    nested("{(", "1,", ")}", LIMIT + 1),
    nested("len(", "'a'", ")", LIMIT + 1),
    "7" + " ** 1" * (LIMIT + 1),
    "0 if 0 else " * (LIMIT + 1) + "7",
    nested("(1 - ", "7", ")", LIMIT + 1),
    nested("(", "1", " < 2)", LIMIT + 1),
    "(" * 1_000_000,
    "-" * 1_000_000,
]


@pytest.mark.parametrize("text, expected", AT_THE_LIMIT, ids=lambda v: repr(v)[:16])
def test_every_construct_at_the_limit_in_a_thread(text, expected):
    result = in_thread(lambda: fast_eval(text, {}))
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize("text", BEYOND_THE_LIMIT, ids=lambda v: repr(v)[:16])
def test_every_construct_beyond_the_limit_is_refused(text):
    def work():
        with pytest.raises(simpleeval.InvalidExpression) as caught:
            fast_eval(text, {})
        return caught.value.args[0]

    assert in_thread(work) == TOO_DEEP


def deep_list(depth):
    return nested("[", "1", "]", depth)


# Operations on values as deep as displays can build them.
DEEP_VALUES = [
    (deep_list(LIMIT - 2) + " == " + deep_list(LIMIT - 2), True),
    (deep_list(LIMIT - 2) + " < " + deep_list(LIMIT - 2), False),
    (deep_list(LIMIT - 2) + " in [" + deep_list(LIMIT - 2) + "]", True),
    ("len(str(" + deep_list(LIMIT - 2) + "))", 2 * (LIMIT - 2) + 1),
    ("max(" + deep_list(LIMIT - 2) + ", " + deep_list(LIMIT - 2) + ") == " + deep_list(LIMIT - 2), True),
    ("bool(" + deep_list(LIMIT - 1) + ")", True),
    ("len(" + nested("{1: ", "1", "}", LIMIT - 1) + ")", 1),
    ("len(" + nested("(", "1,", ")", LIMIT - 1) + ")", 1),
    ("len({" + nested("(", "1,", ")", LIMIT - 2) + "})", 1),
    ("len(" + nested("{1: ", "1", "}", LIMIT - 2) + " or 0)", 1),
]


@pytest.mark.parametrize("text, expected", DEEP_VALUES, ids=lambda v: repr(v)[-24:])
def test_deep_values_compare_print_and_free_in_a_thread(text, expected):
    assert in_thread(lambda: fast_eval(text, {})) == expected


def test_deep_results_convert_in_a_thread():
    result = in_thread(lambda: fast_eval(deep_list(LIMIT), {}))
    for _ in range(LIMIT - 1):
        (result,) = result
    assert result == [1]


# ---------------------------------------------------------------- nesting on small stacks

KiB = 1 << 10
MAIN_512_KiB = 0  # the main thread under `ulimit -s 512`
EVALUATES, REFUSED, EITHER = "evaluates", "refused", "evaluates or refused"

# What every construct of deep_nesting.CONSTRUCTS does at a depth on a stack:
# it evaluates to its value, it is refused as too deeply nested, or (where
# the room depends on the construct) either. Nothing crashes.
NESTING_ON_STACKS = [
    (256 * KiB, 100, EVALUATES),
    (256 * KiB, 400, EITHER),
    (256 * KiB, 1999, EITHER),
    (256 * KiB, 2001, REFUSED),
    (256 * KiB, 100_000, REFUSED),
    (512 * KiB, 200, EVALUATES),
    (512 * KiB, 1999, EITHER),
    (512 * KiB, 100_000, REFUSED),
    (1024 * KiB, 500, EVALUATES),
    (1024 * KiB, 1999, EITHER),
    (1024 * KiB, 100_000, REFUSED),
    (8192 * KiB, 1999, EVALUATES),
    (8192 * KiB, 2001, REFUSED),
    (8192 * KiB, 100_000, REFUSED),
    (MAIN_512_KiB, 200, EVALUATES),
    (MAIN_512_KiB, 1999, EITHER),
    (MAIN_512_KiB, 100_000, REFUSED),
]


# The least depth every construct reaches on each stack. The child finds the
# deepest depth accepted by bisection, which also runs every construct with
# as little stack left as the guard allows.
LEAST_DEEPEST = {256 * KiB: 100, 512 * KiB: 200, 1024 * KiB: 500, 8192 * KiB: 1999, MAIN_512_KiB: 200}


def expected_outcomes(stack):
    expected = {(name, DEEPEST): min(LEAST_DEEPEST[stack], c.deepest) for name, c in CONSTRUCTS.items()}
    for row_stack, depth, outcome in NESTING_ON_STACKS:
        for name, construct in CONSTRUCTS.items():
            if row_stack == stack and (depth <= construct.deepest or outcome == REFUSED):
                expected[(name, depth)] = outcome
    return expected


def matches(outcome, expected):
    # Instrumented frames are several times larger: there the depths promised
    # on small stacks are not, and only the absence of a crash is checked.
    promised = not under_address_sanitizer()
    if isinstance(expected, int):
        return outcome.startswith("deepest ") and (int(outcome.split()[1]) >= expected or not promised)
    if expected == EVALUATES and not promised:
        expected = EITHER
    return outcome == expected or (expected == EITHER and outcome in (EVALUATES, REFUSED))


@pytest.mark.parametrize("stack", sorted({row[0] for row in NESTING_ON_STACKS}), ids=lambda s: f"{s // KiB}KiB" if s else "main512KiB")
def test_every_construct_on_small_stacks_evaluates_or_is_refused(stack):
    expected = expected_outcomes(stack)
    outcomes = run_child(stack, list(expected), pathlib.Path(__file__).parent)
    child_failure = outcomes.pop("child", None)
    assert child_failure is None
    wrong = {case: (outcomes.get(case), want) for case, want in expected.items() if not matches(outcomes.get(case, "missing"), want)}
    assert wrong == {}


# ---------------------------------------------------------------- references


def is_immortal(value):
    return sys.getrefcount(value) > 1 << 30


def test_reference_counts_are_unchanged_by_every_path():
    values = list(NAMES.values())
    before = [sys.getrefcount(value) for value in values]
    assert run_mix(20) == []
    assert [sys.getrefcount(value) for value in values] == before


def test_results_are_owned_only_by_the_caller():
    for text in ("[w, big, s, f, (w,), {s: big}]", "{w, big}", "w", "big", "s + s", "f * 3"):
        result = fast_eval(text, NAMES)
        assert sys.getrefcount(result) == 2, text  # the local and getrefcount's argument
        if isinstance(result, (list, tuple, set)):
            inner = list(result)
        elif isinstance(result, dict):
            inner = list(result.keys()) + list(result.values())
        else:
            inner = []
        for item in inner:
            if not is_immortal(item) and not isinstance(item, tuple):
                # the container, the list `inner`, `item` and getrefcount's argument
                assert sys.getrefcount(item) == 4, (text, item)


# ---------------------------------------------------------------- memory


def under_address_sanitizer():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


# AddressSanitizer keeps freed memory in quarantine: resident sizes say nothing.
resident_size_is_meaningful = pytest.mark.skipif(under_address_sanitizer(), reason="AddressSanitizer's quarantine")


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


@resident_size_is_meaningful
def test_resident_memory_stays_flat_over_every_path():
    assert run_mix(30) == []  # caches, free lists and the allocator settle
    start = resident_bytes()
    assert run_mix(300) == []
    assert resident_bytes() - start < 1 << 20


REFUSALS = [
    ("4000001 ** 4000001", simpleeval.NumberTooHigh),
    ("4000000 ** 4000001", simpleeval.NumberTooHigh),
    ("(2 ** 4000) ** 4000000", simpleeval.NumberTooHigh),
    ("4e6 ** 4000000.5", simpleeval.NumberTooHigh),
    ("1 << 10 ** 100", simpleeval.NumberTooHigh),
    ("(1 << 1024) << 10000", simpleeval.NumberTooHigh),
    ("'a' * 10 ** 30", simpleeval.IterableTooLong),
    ("'\u00e9' * 100001", simpleeval.IterableTooLong),
    ("x * 2", simpleeval.IterableTooLong),
    ("x + x", simpleeval.IterableTooLong),
    ("'" + "b" * 100001 + "'", simpleeval.IterableTooLong),
]


@pytest.mark.parametrize("text, error", REFUSALS, ids=lambda v: repr(v)[:20])
def test_limits_refuse(text, error):
    with pytest.raises(error):
        fast_eval(text, {"x": "z" * 60000})


@resident_size_is_meaningful
def test_refusals_allocate_nothing_large():
    """The peak resident size of a fresh process does not move while every
    refusal runs many times."""
    program = textwrap.dedent(
        f"""
        import resource
        from bron_simpleeval import fast_eval
        refusals = {[text for text, _ in REFUSALS]!r}
        names = {{"x": "z" * 60000}}
        def refuse_all(rounds):
            for _ in range(rounds):
                for text in refusals:
                    try:
                        fast_eval(text, names)
                    except Exception:
                        pass
                    else:
                        raise SystemExit("accepted: " + text[:40])
        refuse_all(2)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        refuse_all(50)
        print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
        """
    )
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, check=True)
    assert int(done.stdout) < 4096, "peak resident size grew by this many KiB"


# ---------------------------------------------------------------- arbitrary names


class IntSubclass(int):
    pass


class StrSubclass(str):
    pass


scalar_values = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(),
    st.integers(min_value=-(2**300), max_value=2**300),
    st.sampled_from([2**63 - 1, 2**63, -(2**63), -(2**63) - 1, 2**127, -(2**127) - 1, 2**128]),
    st.floats(allow_nan=True, allow_infinity=True),
    st.text(max_size=20),
    st.integers().map(IntSubclass),
    st.text(max_size=5).map(StrSubclass),
)
any_values = st.one_of(scalar_values, st.lists(st.integers(), max_size=2), st.binary(max_size=3), st.complex_numbers())
name_texts = st.one_of(st.sampled_from(["a", "b", "x_1", "\u00e9t\u00e9", "len", "True"]), st.text(max_size=6))


@settings(max_examples=300, deadline=None)
@given(names=st.dictionaries(name_texts, any_values, max_size=12), picks=st.lists(st.integers(0, 11), max_size=4))
def test_arbitrary_names_never_crash(names, picks):
    """Any dict as `names`: the values come back unchanged by name, or the
    call fails with the boundary's errors, never anything else."""
    keys = list(names)
    chosen = [keys[i % len(keys)] for i in picks] if keys else []
    text = "[" + ", ".join(chosen) + "]"
    try:
        result = fast_eval(text, names)
    except (TypeError, UnicodeEncodeError, *SIMPLEEVAL_ERRORS):
        return
    if not all(key.isidentifier() and not keyword.iskeyword(key) for key in chosen):
        return  # the text is not a list of names: literals, operators, ...
    assert len(result) == len(chosen)
    for key, value in zip(chosen, result):
        expected = names[key]
        assert value == expected or value != value, (key, value)
        assert type(value) is (type(expected).__mro__[-2] if type(expected) not in (bool, type(None)) else type(expected))


# ---------------------------------------------------------------- memory exhaustion


@resident_size_is_meaningful
def test_running_out_of_memory_raises_memory_error():
    """An allocation of ours that fails (the tree of a long display, with
    little memory left) fails the call with MemoryError and the process
    carries on."""
    program = textwrap.dedent(
        """
        import resource
        from bron_simpleeval import fast_eval

        def virtual_size():
            with open("/proc/self/status") as status:
                for line in status:
                    if line.startswith("VmSize:"):
                        return int(line.split()[1]) * 1024

        text = "[" + "1, " * 1_000_000 + "]"
        fast_eval("4000000 ** 1000 > 0", {})
        resource.setrlimit(resource.RLIMIT_AS, (virtual_size() + (4 << 20), resource.RLIM_INFINITY))
        try:
            fast_eval(text, {})
        except MemoryError:
            pass
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print(fast_eval("2 ** 70 + 1", {}), fast_eval("4000000 ** 4000000 > 0", {}))
        """
    )
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (0, f"{2**70 + 1} True\n"), done.stderr


@resident_size_is_meaningful
def test_allowed_big_integer_work_fits_in_bounded_memory():
    """Big-integer work is sized and charged before GMP runs (which ends the
    process when it cannot allocate), so the heaviest evaluations the work
    budget allows, and the refusals of heavier ones, fit 1 GiB of address
    space above the interpreter's own."""
    power = "4000000 ** 4000000"
    texts = [
        f"-({power}) < 0",
        f"(abs(-({power})) + 1) % 1000007",
        "4000000 ** 2000000 * 4000000 ** 1000000",
        "4000000 ** 1000000 // 4000000 ** 500000 > 0",
        "*".join([f"({power})"] * 8),
        "[" + ", ".join([power] * 100) + "]",
        f"int(str([{power}]))",
        "[x, x, x, x, x, x, x, x]",
        "x * x",
    ]
    program = textwrap.dedent(
        f"""
        import resource
        from bron_simpleeval import fast_eval

        def virtual_size():
            with open("/proc/self/status") as status:
                for line in status:
                    if line.startswith("VmSize:"):
                        return int(line.split()[1]) * 1024

        names = {{"x": 1 << (64 * 2_000_000)}}
        fast_eval("4000000 ** 1000 > 0", names)
        resource.setrlimit(resource.RLIMIT_AS, (virtual_size() + (1 << 30), resource.RLIM_INFINITY))
        for text in {texts!r}:
            try:
                fast_eval(text, names)
            except Exception as error:
                print(type(error).__name__)
            else:
                print("value")
        """
    )
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["value"] * 4 + ["NumberTooHigh"] * 2 + ["IterableTooLong"] + ["NumberTooHigh"] * 2
