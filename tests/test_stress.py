"""Stress: many threads, nested calls, reference counts, memory over many
calls, and the limits refusing before they allocate. (The nesting limit
has its own tests: test_nesting.py.)"""

import builtins
import keyword
import random
import subprocess
import sys
import textwrap
import threading

import pytest
import simpleeval
from hypothesis import assume, given, settings
from hypothesis import strategies as st

from bron_simpleeval import fast_eval
from call_mix import NAMES, run_call, run_mix
from conftest import (
    GETREFCOUNT_ARGUMENT,
    SIMPLEEVAL_ERRORS,
    VIRTUAL_SIZE_SOURCE,
    WIDTH_EDGES,
    resident_bytes,
    resident_size_is_meaningful,
)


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


# ---------------------------------------------------------------- references


def is_immortal(value):
    return sys.getrefcount(value) > 1 << 30


def test_reference_counts_are_unchanged_by_every_path():
    values = list(NAMES.values())
    before = [sys.getrefcount(value) for value in values]
    assert run_mix(20) == []
    assert [sys.getrefcount(value) for value in values] == before


def test_results_are_owned_only_by_the_caller():
    # A name's own object may be (part of) the result, as in eval: it then
    # carries the references it had before.
    before = {
        id(value): sys.getrefcount(value) - 1 - GETREFCOUNT_ARGUMENT  # less the loop's `value`
        for value in NAMES.values()
    }

    def expected_references(value, held_here):
        return before.get(id(value), 0) + held_here + GETREFCOUNT_ARGUMENT

    texts = ("[w, big, s, f, i, (w,), {s: big}]", "{'k': s, 'l': [f, i]}", "{w, big}", "w", "big", "s", "s + s", "f * 3")
    for text in texts:
        result = fast_eval(text, NAMES)
        assert sys.getrefcount(result) == expected_references(result, 1), text  # the local
        if isinstance(result, (list, tuple, set)):
            inner = list(result)
        elif isinstance(result, dict):
            inner = list(result.values())  # its literal keys are kept, as a code object's constants
        else:
            inner = []
        for item in inner:
            if not is_immortal(item) and not isinstance(item, (tuple, list)):
                # the container, the list `inner` and `item`
                assert sys.getrefcount(item) == expected_references(item, 3), (text, item)


# ---------------------------------------------------------------- memory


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
    st.sampled_from(WIDTH_EDGES),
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
        return  # a failure with the boundary's errors is an allowed outcome
    # Only where the text is a list of names (not literals, operators, ...) are the values known.
    assume(all(key.isidentifier() and not keyword.iskeyword(key) for key in chosen))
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
    program = VIRTUAL_SIZE_SOURCE + textwrap.dedent(
        """
        import resource
        from bron_simpleeval import fast_eval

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
    program = VIRTUAL_SIZE_SOURCE + textwrap.dedent(
        f"""
        import resource
        from bron_simpleeval import fast_eval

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
