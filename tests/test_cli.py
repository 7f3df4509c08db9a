"""The command line: one expression with NAME=VALUE names, and the --jsonl batch."""

import importlib.metadata
import io
import json
import os
import select
import signal
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest
from hypothesis import assume, given, settings
from hypothesis import strategies as st
from simpleeval import FunctionNotDefined

from bron_simpleeval import __main__ as cli
from bron_simpleeval import fast_eval
from bron_simpleeval import _cli_batch
from bron_simpleeval._cli_expression import whole_expression_refusal

DIGIT_LIMIT_TEXT = (
    "more than 4300 digits, the interpreter's limit on integer digits (PYTHONINTMAXSTRDIGITS sets it, 0 lifts it)"
)

EXPRESSION_WITH_FORMS = "(x, {x}, {x: 1}, {'k': x}, {'$k': x}, [x])"


def usage_complaint(text):
    """What a usage error writes on standard error: the complaint, then the short usage."""
    return f"bron-simpleeval: {text}\n{cli.SHORT_USAGE}\n"


def unhashable_key_complaint():
    """The interpreter's own words for a list as a dict key, which a dict
    result passes on: they changed in CPython 3.14."""
    try:
        {}[[1]] = 2
    except TypeError as error:
        return f"TypeError: {error}\n"
    raise AssertionError("a list was taken as a dict key")


def run_cli(*arguments, stdin=b""):
    return subprocess.run(
        [sys.executable, "-m", "bron_simpleeval", *arguments], input=stdin, capture_output=True
    )


@pytest.fixture
def run_main(monkeypatch, capsys):
    """main() in this process, standard input given as bytes; (status, stdout, stderr)."""

    def run(*arguments, stdin=b""):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin)))
        status = cli.main(list(arguments))
        captured = capsys.readouterr()
        return status, captured.out, captured.err

    return run


# One expression


def test_single_expression_through_the_interpreter():
    done = run_cli("x * 2 + len(s)", "x=3", "s=abc")
    assert (done.returncode, done.stdout, done.stderr) == (0, b"9\n", b"")


@pytest.mark.parametrize(
    "assignment, printed",
    [
        ("x=3", "3"),
        ("x=-3", "-3"),
        ("x=1.5", "1.5"),
        ("x=True", "True"),
        ("x=None", "None"),
        ("x=False", "False"),
        ("x=true", "True"),  # JSON literals
        ("x=false", "False"),
        ("x=null", "None"),
        ('x="a b"', "'a b'"),
        ('x="caf\\u00e9"', "'café'"),
        ("x=1e3", "1000.0"),
        ("x=NaN", "nan"),
        ("x=-Infinity", "-inf"),
        ("x=0x1f", "31"),  # Python literals beyond JSON's
        ("x=1_000", "1000"),
        ("x='3'", "'3'"),
        ("x=TRUE", "'TRUE'"),  # anything else is the text itself
        ("x=nan", "'nan'"),
        ("x='a", "\"'a\""),
        ('x={"a": 1}', "'{\"a\": 1}'"),
        ("x=abc", "'abc'"),
        ("x=", "''"),
        ("x=[1]", "'[1]'"),  # only plain values are literals
        ("x=a=b", "'a=b'"),
        ("x=340282366920938463463374607431768211456", "340282366920938463463374607431768211456"),
    ],
)
def test_assignment_values(run_main, assignment, printed):
    assert run_main("x", assignment) == (0, printed + "\n", "")


@pytest.mark.parametrize(
    "arguments, printed",
    [
        (["-1"], "-1"),  # the first argument is always the expression
        (["(1, {2}, {3: 'a'})"], "(1, {2}, {3: 'a'})"),
        (["1e999 - 1e999"], "nan"),
        (["- x", "x=2"], "-2"),  # not an option's form
        (["-(x)", "x=2"], "-2"),
    ],
)
def test_single_expression_prints_repr(run_main, arguments, printed):
    assert run_main(*arguments) == (0, printed + "\n", "")


@pytest.mark.parametrize(
    "expr, assignment, printed",
    [
        ("not x", "x=false", "True"),
        ("not x", "x=null", "True"),
        ("x is None", "x=null", "True"),
        ("x + 1", "x=1.5", "2.5"),
    ],
)
def test_assignment_literals_have_their_meaning(run_main, expr, assignment, printed):
    assert run_main(expr, assignment) == (0, printed + "\n", "")


def test_single_expression_prints_integers_up_to_the_digit_limit(run_main):
    assert run_main("10 ** 4299") == (0, "1" + "0" * 4299 + "\n", "")


@pytest.mark.parametrize("expr", ["10 ** 4300", "[1, 4000000 ** 4000000]", "{'a': -(2 ** 20000)}"])
def test_single_expression_result_beyond_the_digit_limit_is_reported(run_main, expr):
    assert run_main(expr) == (1, "", f"ValueError: the result holds an integer of {DIGIT_LIMIT_TEXT}\n")


def test_assignment_beyond_the_digit_limit_is_refused(run_main):
    complaint = usage_complaint(f"x: the value has {DIGIT_LIMIT_TEXT}")
    assert run_main("x", "x=" + "7" * 4301) == (2, "", complaint)


@pytest.mark.parametrize(
    "expr, reported",
    [
        ("y", "NameNotDefined: 'y' is not defined for expression 'y'\n"),
        ("1 / 0", "InvalidExpression: Sorry, I don't want to evaluate 1 / 0\n"),
        ("{[1]: 2}", unhashable_key_complaint()),
    ],
)
def test_single_expression_failure(run_main, expr, reported):
    assert run_main(expr) == (1, "", reported)


@pytest.mark.parametrize(
    "arguments, complaint",
    [
        ([], "missing EXPR"),
        (["x", "x"], "expected NAME=VALUE, got 'x'"),
        (["x", "=1"], "expected NAME=VALUE, got '=1'"),
        (["x", "--jsonl"], "--jsonl needs a FILE, or - for standard input"),
        (["x", "--jsonl", "/nonexistent/names.jsonl"],
         "cannot read /nonexistent/names.jsonl: No such file or directory"),
    ],
)
def test_usage_errors(run_main, arguments, complaint):
    assert run_main(*arguments) == (2, "", usage_complaint(complaint))


UNKNOWN = "(an EXPR that begins with - goes after --)"


@pytest.mark.parametrize(
    "arguments, complaint",
    [
        (["--verison"], f"unknown option --verison {UNKNOWN}"),
        (["x", "x=1", "--jsonl", "-", "--filer"], f"unknown option --filer {UNKNOWN}"),
        (["--raw=yes", "x"], f"unknown option --raw=yes {UNKNOWN}"),
        (["-x", "x=2"], f"unknown option -x {UNKNOWN}"),
        (["-rz", "x"], f"unknown option -rz {UNKNOWN}"),
        (["--x", "x=2"], f"unknown option --x {UNKNOWN}"),
    ],
)
def test_unknown_options_are_named_and_refused(run_main, arguments, complaint):
    assert run_main(*arguments) == (2, "", usage_complaint(complaint))


def test_usage_error_through_the_interpreter_is_short_and_on_standard_error():
    done = run_cli("--verison")
    assert (done.returncode, done.stdout) == (2, b"")
    lines = done.stderr.decode().splitlines()
    assert lines[0] == f"bron-simpleeval: unknown option --verison {UNKNOWN}"
    assert lines[1].startswith("usage: bron-simpleeval EXPR")
    assert lines[-1] == "Try 'bron-simpleeval --help' for more information."
    assert len(lines) <= 6


def test_help_shows_the_forms_and_the_language(run_main):
    status, out, _ = run_main("--help")
    assert status == 0
    for part in ("--jsonl FILE", '{"$tuple": [...]}', '{"$error": CLASS', "x if c else y",
                 "randint(n)", "NameNotDefined", "IterableTooLong"):
        assert part in out


# The --jsonl batch


@pytest.mark.parametrize(
    "expr, line, written",
    [
        ("x * 2", '{"x": 3}', "6"),
        ("x", '{"x": null}', "null"),
        ("x", '{"x": true}', "true"),
        ("x / 2", '{"x": 4}', "2.0"),
        ("- x", '{"x": 0.0}', "-0.0"),
        ("x + 'é'", '{"x": "caf"}', '"caf\\u00e9"'),
        ("2 ** 200", "{}", str(2**200)),
        ("x + 1", '{"x": 100000000000000000000000000000000000000000}', "100000000000000000000000000000000000000001"),
        ("[x, [x]]", '{"x": 1}', "[1, [1]]"),
        ("(x,)", '{"x": 1}', '{"$tuple": [1]}'),
        ("()", "{}", '{"$tuple": []}'),
        ("{x}", '{"x": "a"}', '{"$set": ["a"]}'),
        ("{'a': x, 'b': (x,)}", '{"x": 1}', '{"a": 1, "b": {"$tuple": [1]}}'),
        ("{}", "{}", "{}"),
        ("{x: 'a'}", '{"x": 1}', '{"$dict": [[1, "a"]]}'),
        ("{(x, x): [x]}", '{"x": 1}', '{"$dict": [[{"$tuple": [1, 1]}, [1]]]}'),
        ("{'$set': x}", '{"x": 1}', '{"$dict": [["$set", 1]]}'),
        ("{'a': 1, 2: 3}", "{}", '{"$dict": [["a", 1], [2, 3]]}'),
        ("x * 2", '{"x": Infinity}', '{"$float": "inf"}'),
        ("- x", '{"x": Infinity}', '{"$float": "-inf"}'),
        ("x", '{"x": NaN}', '{"$float": "nan"}'),
        ("[1e999, (1e999 - 1e999,)]", "{}", '[{"$float": "inf"}, {"$tuple": [{"$float": "nan"}]}]'),
    ],
)
def test_jsonl_result_forms(run_main, expr, line, written):
    assert run_main(expr, "--jsonl", "-", stdin=line.encode() + b"\n") == (0, written + "\n", "")


def error_record(line, cls, message):
    return json.dumps({"$error": cls, "message": message, "line": line})


@pytest.mark.parametrize(
    "line, cls, message",
    [
        ('{"x": 2}', "NameNotDefined", "'y' is not defined for expression 'x + y'"),
        ('{"x": 2, "y": "a"}', "InvalidExpression", "Sorry, unsupported operand type for arithmetic"),
        ('{"x": [1], "y": 1}', "NameNotDefined", "'x' is not defined for expression 'x + y'"),
        ('{"x": 1, "y": {"a": 1}}', "NameNotDefined", "'y' is not defined for expression 'x + y'"),
        ('{"x": 1, "y": 1%s}' % ("0" * 4300), "ValueError", f"a number in the line has {DIGIT_LIMIT_TEXT}"),
        ("[1, 2]", "TypeError", "a line must hold a JSON object, not list"),
        ("3", "TypeError", "a line must hold a JSON object, not int"),
        ('{"x": 1', "JSONDecodeError", "Expecting ',' delimiter: line 1 column 8 (char 7)"),
        ("", "JSONDecodeError", "Expecting value: line 1 column 1 (char 0)"),
        ("\r", "JSONDecodeError", "Expecting value: line 1 column 1 (char 0)"),
        ('{"x": "\xff"}', "UnicodeDecodeError",
         "'utf-8' codec can't decode byte 0xff in position 7: invalid start byte"),
    ],
)
def test_jsonl_failing_line_is_reported_and_the_run_goes_on(run_main, line, cls, message):
    stdin = b'{"x": 1, "y": 1}\n' + line.encode("latin-1") + b'\n{"x": 2, "y": 2}\n'
    status, out, err = run_main("x + y", "--jsonl", "-", stdin=stdin)
    assert status == 1
    assert out.splitlines() == ["2", error_record(2, cls, message), "4"]
    assert err == f"line 2: {cls}: {message}\n"


def test_jsonl_every_line_has_its_result_in_order(run_main):
    lines = [b'{"n": %d}' % n if n % 3 else b"oops" for n in range(1, 31)]
    status, out, err = run_main("n * n", "--jsonl", "-", stdin=b"\n".join(lines))  # no final newline
    assert status == 1
    written = out.splitlines()
    assert len(written) == 30
    for n, record in enumerate(written, start=1):
        if n % 3:
            assert record == str(n * n)
        else:
            assert json.loads(record)["line"] == n
    assert err.count("JSONDecodeError") == 10


def test_jsonl_shared_names_and_line_members_that_win(run_main):
    stdin = b'{"x": 5}\n{"x": 1, "y": 7}\n'
    assert run_main("x * y", "y=2", "--jsonl", "-", "z=0", stdin=stdin) == (0, "10\n7\n", "")


def test_jsonl_empty_input_writes_nothing(run_main):
    assert run_main("x", "--jsonl", "-") == (0, "", "")


def test_jsonl_reads_a_file(run_main, tmp_path):
    source = tmp_path / "names.jsonl"
    source.write_text('{"s": "ab"}\n{"s": "é"}\n', encoding="utf-8")
    assert run_main("len(s)", f"--jsonl={source}") == (0, "2\n1\n", "")


def test_jsonl_integers_up_to_the_digit_limit(run_main):
    digits = "1" + "0" * 4299
    stdin = b'{"x": %s}\n' % digits.encode()
    assert run_main("x + 1", "--jsonl", "-", stdin=stdin) == (0, digits[:-1] + "1\n", "")


def test_jsonl_result_beyond_the_digit_limit_is_reported(run_main):
    status, out, err = run_main("10 ** n", "--jsonl", "-", stdin=b'{"n": 4299}\n{"n": 4300}\n{"n": 1}\n')
    message = f"the result holds an integer of {DIGIT_LIMIT_TEXT}"
    assert status == 1
    assert out.splitlines() == ["1" + "0" * 4299, error_record(2, "ValueError", message), "10"]
    assert err == f"line 2: ValueError: {message}\n"


def test_jsonl_through_the_interpreter_from_standard_input():
    done = run_cli("a and b", "--jsonl", "-", stdin=b'{"a": 1, "b": "x"}\n{"a": 0}\n{"a": 1}\n')
    assert done.returncode == 1
    assert done.stdout.decode().splitlines() == [
        '"x"',
        "0",
        error_record(3, "NameNotDefined", "'b' is not defined for expression 'a and b'"),
    ]
    assert done.stderr == b"line 3: NameNotDefined: 'b' is not defined for expression 'a and b'\n"


class Terminal(io.StringIO):
    def isatty(self):
        return True


def test_jsonl_progress_bar_on_a_terminal(monkeypatch, tmp_path, capsys):
    pytest.importorskip("tqdm")
    source = tmp_path / "names.jsonl"
    source.write_bytes(b"".join(b'{"n": %d}\n' % n for n in range(200)) + b"{}\n")
    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    monkeypatch.setattr(_cli_batch, "PROGRESS_DELAY_SECONDS", 0)
    status = cli.main(["n + 1", "--jsonl", str(source)])
    assert status == 1
    assert capsys.readouterr().out.splitlines()[:200] == [str(n + 1) for n in range(200)]
    shown = terminal.getvalue()
    assert "100%|" in shown
    assert "line 201: NameNotDefined: 'n' is not defined for expression 'n + 1'\n" in shown


def test_jsonl_no_progress_bar_when_standard_error_is_not_a_terminal(run_main, monkeypatch):
    monkeypatch.setattr(_cli_batch, "PROGRESS_DELAY_SECONDS", 0)
    assert run_main("n", "--jsonl", "-", stdin=b'{"n": 1}\n' * 50) == (0, "1\n" * 50, "")


def test_jsonl_no_progress_bar_without_tqdm(monkeypatch, tmp_path, capsys):
    source = tmp_path / "names.jsonl"
    source.write_bytes(b'{"n": 1}\n' * 50 + b"{}\n")
    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    monkeypatch.setattr(_cli_batch, "PROGRESS_DELAY_SECONDS", 0)
    monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm fails
    assert cli.main(["n", "--jsonl", str(source)]) == 1
    assert capsys.readouterr().out == "1\n" * 50 + error_record(51, "NameNotDefined", "'n' is not defined for expression 'n'") + "\n"
    assert terminal.getvalue() == "line 51: NameNotDefined: 'n' is not defined for expression 'n'\n"


# Options


@pytest.mark.parametrize(
    "arguments, printed",
    [
        (["s", "s=a b", "-r"], "a b"),
        (["--raw", "s + 'é'", "s=caf"], "café"),
        (["s", "s=a\nb", "-r"], "a\nb"),
        (["[s]", "s=a", "-r"], "['a']"),  # only a text result is written raw
        (["n", "n=3", "-r"], "3"),
        (["--", "-r", "r=1"], "-1"),  # after --, an EXPR that reads as an option
        (["-r", "--", "-x", "x=2"], "-2"),
        (["--", "--x", "x=2"], "2"),
        (["-re", "s", "s=a"], "a"),  # short options together
    ],
)
def test_single_expression_options(run_main, arguments, printed):
    assert run_main(*arguments) == (0, printed + "\n", "")


@pytest.mark.parametrize(
    "arguments, complaint",
    [
        (["-r"], "missing EXPR"),
        (["x", "--filter"], "--filter needs --jsonl"),
        (["x", "--put", "y"], "--put needs --jsonl"),
        (["x", "--jobs", "2"], "--jobs needs --jsonl"),
        (["x", "--jsonl", "-", "--put"], "--put needs a FIELD"),
        (["x", "--jsonl", "-", "--jobs"], "--jobs needs a number N"),
        (["x", "--jsonl", "-", "--jobs", "0"], "--jobs needs a whole number of at least 1, got '0'"),
        (["x", "--jsonl", "-", "--jobs=-1"], "--jobs needs a whole number of at least 1, got '-1'"),
        (["x", "--jsonl", "-", "--jobs", "two"], "--jobs needs a whole number of at least 1, got 'two'"),
        (["x", "--jsonl", "-", "--jobs", "２"], "--jobs needs a whole number of at least 1, got '２'"),
        (["x", "--jsonl", "-", "--filter", "--put", "y"], "--filter and --put cannot be used together"),
        (["x", "--jsonl", "-", "--filter", "-r"], "--raw writes results alone, not with --filter or --put"),
        (["x", "--jsonl", "-", "--put=y", "-r"], "--raw writes results alone, not with --filter or --put"),
    ],
)
def test_option_usage_errors(run_main, arguments, complaint):
    assert run_main(*arguments) == (2, "", usage_complaint(complaint))


@pytest.mark.parametrize(
    "arguments, status, printed",
    [
        (["-e", "x > 3", "x=5"], 0, "True"),
        (["-e", "x > 3", "x=1"], 1, "False"),
        (["x", "x=null", "--exit-status"], 1, "None"),
        (["-e", "0"], 0, "0"),  # only False and None fail, as jq's -e
        (["-e", "''"], 0, "''"),
        (["-e", "[]"], 0, "[]"),
        (["-re", "s", "s=a"], 0, "a"),
    ],
)
def test_exit_status_of_one_result(run_main, arguments, status, printed):
    assert run_main(*arguments) == (status, printed + "\n", "")


@pytest.mark.parametrize(
    "lines, options, status",
    [
        (b'{"n": 0}\n{"n": 5}\n', [], 0),  # the last result decides
        (b'{"n": 5}\n{"n": 0}\n', [], 1),
        (b'{"n": 5}\n{"n": 0}\n', ["--filter"], 1),
        (b'{"n": 0}\n{"n": 5}\n', ["--put", "big"], 0),
        (b'{"n": 5}\n{"n": 0}\n', ["--jobs", "2"], 1),
        (b'{"n": 0}\n{"n": 5}\n', ["--jobs", "2"], 0),
        (b'{"n": 5}\n{}\n', [], 1),  # a failing line fails the run as without -e
        (b"", [], 1),  # no result at all
    ],
)
def test_exit_status_of_a_batch(run_main, lines, options, status):
    assert run_main("n > 3", "--jsonl", "-", "-e", *options, stdin=lines)[0] == status
    without = run_main("n > 3", "--jsonl", "-", *options, stdin=lines)[0]
    assert without == (1 if b"{}" in lines else 0)


@pytest.mark.parametrize("jobs", ["1", "2"])
def test_jsonl_raw_text_holding_a_line_break_is_written_as_json(run_main, jobs):
    stdin = b'{"s": "a b"}\n{"s": "a\\nb"}\n{"s": "c\\r"}\n{"s": "\\u2028"}\n{"s": "\\"q\\""}\n'
    status, out, _ = run_main("s", "--jsonl", "-", "-r", "--jobs", jobs, stdin=stdin)
    assert status == 0
    assert out.split("\n") == ["a b", '"a\\nb"', '"c\\r"', "\u2028", '"q"', ""]


DEEP_LIST = "[" * 1500 + "]" * 1500


def test_single_result_too_deep_to_write_is_reported_or_written():
    # Whether repr() reaches 1,500 levels depends on the interpreter (3.12's
    # C recursion limit stops it, 3.13's does not); no traceback either way.
    done = run_cli(DEEP_LIST)
    if done.returncode == 0:
        assert (done.stdout, done.stderr) == (DEEP_LIST.encode() + b"\n", b"")
    else:
        assert (done.returncode, done.stdout, done.stderr) == (
            1, b"", b"RecursionError: the result is nested too deeply to write\n")


@pytest.mark.parametrize("options", [[], ["--put", "r"]])
def test_jsonl_result_too_deep_to_write_fails_its_line(options):
    done = run_cli(f"{DEEP_LIST} if n else n", "--jsonl", "-", *options, stdin=b'{"n": 1}\n{"n": 0}\n')
    message = "the result is nested too deeply to write"
    assert done.returncode == 1
    assert done.stdout.decode().splitlines()[0] == error_record(1, "RecursionError", message)
    assert done.stderr.decode() == f"line 1: RecursionError: {message}\n"


VERSION_LINE = f"bron-simpleeval {importlib.metadata.version('bron_simpleeval')}\n"


@pytest.mark.parametrize("arguments", [["--version"], ["x", "--version", "x=1"]])
def test_version(run_main, arguments):
    assert run_main(*arguments) == (0, VERSION_LINE, "")


def console_command():
    return Path(sysconfig.get_path("scripts")) / "bron-simpleeval"


def test_console_command_beside_the_module():
    (entry_point,) = importlib.metadata.entry_points(group="console_scripts", name="bron-simpleeval")
    assert entry_point.value == "bron_simpleeval.__main__:main"
    for command in ([str(console_command())], [sys.executable, "-m", "bron_simpleeval"]):
        done = subprocess.run([*command, "--version"], capture_output=True)
        assert (done.returncode, done.stdout.decode(), done.stderr) == (0, VERSION_LINE, b"")
        done = subprocess.run([*command, "x.y"], capture_output=True)
        assert (done.returncode, done.stdout) == (3, b"")


def test_help_documents_the_options_names_and_statuses(run_main):
    status, out, _ = run_main("x", "-h")
    assert status == 0
    for part in ("bron-simpleeval", "--filter", "--put FIELD", "--jobs N", "-r, --raw", "-e, --exit-status",
                 "--version", "true, false, null", "True, False, None", "plain text", "PYTHONINTMAXSTRDIGITS",
                 "Exit status", "3 EXPR cannot be parsed", "130 interrupted", "141 standard output closed"):
        assert part in out


# Whole expressions that cannot run


@pytest.mark.parametrize(
    "expr, refused",
    [
        ("", True),
        (" \t", True),
        ("1 +", True),
        ("1 2", True),
        ("(,)", True),
        ("f(1", True),
        ("{1: 2, 3}", True),
        ("x[0]", True),
        ("a < b < c", True),
        ("1 if 2", True),
        ("'abc", True),
        ("0x", True),
        ("1e", True),
        ('f"x"', True),
        ('b"x"', True),
        ("!a", True),
        ("a # b", True),
        ("x.y", True),
        ("a = 1", True),
        ("lambda: 1", True),
        ("[x for x in y]", True),
        ("import os", True),
        ("'" + "a" * 100001 + "'", True),
        ("(" * 100000 + ")" * 100000, True),
        ("f(1)", True),  # a call that can never succeed
        ("max(g(1), 1)", True),
        ("x", False),  # failures of evaluation, which depend on the names
        ("1 / 0", False),
        ("randint('a')", False),  # Sorry, expected a number
        ("max()", False),
        ("abs('a')", False),
        ("int('Sorry, unexpected end of expression')", False),
        ("'Sorry, unexpected token Comma in expression ' + 1", False),
        ("2 ** 5000000", False),
        ("'a' * 100001", False),
        ("{[1]: 2}", False),
    ],
)
def test_whole_expression_refusals_are_told_from_evaluation_failures(expr, refused):
    with pytest.raises(Exception) as failure:
        fast_eval(expr, {})
    refusal = whole_expression_refusal(expr)
    if refused:
        assert (type(refusal), str(refusal)) == (type(failure.value), str(failure.value))
    else:
        assert refusal is None


@pytest.mark.parametrize(
    "expr, function",
    [
        ("x or f(x)", "f"),  # refused though a true x never reaches the call
        ("g(f(x)) if x else 0", "g"),  # the first in the text
        ("len(x) + Len(x)", "Len"),
    ],
)
def test_a_call_of_an_unknown_function_is_refused_wherever_it_is(expr, function):
    refusal = whole_expression_refusal(expr)
    assert (type(refusal), str(refusal)) == (FunctionNotDefined, str(FunctionNotDefined(function, expr)))


# Pieces of expressions: names, literals, operators, calls, and syntax the language refuses.
EXPRESSION_PIECES = [
    "x", "y", "s", "n", "1", "0", "2.5", "'a'", "'[1'", "True", "None", "+", "-", "*", "/", "//", "%",
    "**", "<<", "==", "<", " in ", " not ", " and ", " or ", " if ", " else ", "(", ")", "[", "]",
    "{", "}", ":", ",", "len(", "int(", "float(", "randint(", "max(", "f(", ".", "=", "!", "#", "lambda",
]
NAMES_OF_SOME_LINE = [{"x": 0, "y": "", "s": "a", "n": None}, {"x": 3, "y": 2.5, "s": "5", "n": True}]


def failure_of(expr, names):
    try:
        fast_eval(expr, names)
    except Exception as error:
        return error
    return None


@given(st.lists(st.sampled_from(EXPRESSION_PIECES), max_size=8).map("".join))
@settings(max_examples=400, deadline=None)
def test_a_refusal_of_the_text_is_the_same_for_any_names(expr):
    refusal = whole_expression_refusal(expr)
    assume(getattr(refusal, "phase", None) == "text")
    for names in [{}, *NAMES_OF_SOME_LINE]:
        failure = failure_of(expr, names)
        assert (type(failure), str(failure)) == (type(refusal), str(refusal))


@pytest.mark.parametrize(
    "expr, reported",
    [
        ("1 +", "InvalidExpression: Sorry, unexpected end of expression"),
        ("x.y", "FeatureNotAvailable: Sorry, attribute access is not available in this evaluator"),
        ("x 1", "InvalidExpression: Sorry, unexpected trailing tokens in expression 'x 1'"),
        ("foo(x)", "FunctionNotDefined: Function 'foo' not defined, for expression 'foo(x)'."),
    ],
)
def test_expression_refused_as_a_whole(run_main, expr, reported):
    assert run_main(expr, "x=1") == (3, "", reported + "\n")
    # Reported once, before any input is read: the file is never opened.
    assert run_main(expr, "--jsonl", "/nonexistent/names.jsonl") == (3, "", reported + "\n")
    assert run_main(expr, "--jsonl", "-", "--jobs", "2", stdin=b'{"x": 1}\n' * 1000) == (3, "", reported + "\n")


def test_jsonl_evaluation_failure_of_every_line_stays_per_line(run_main):
    status, out, err = run_main("1 / 0", "--jsonl", "-", stdin=b"{}\n{}\n")
    message = "Sorry, I don't want to evaluate 1 / 0"
    assert status == 1
    assert out.splitlines() == [error_record(1, "InvalidExpression", message), error_record(2, "InvalidExpression", message)]
    assert err.count("\n") == 2


# Members holding objects or arrays


@pytest.mark.parametrize(
    "expr, line, written",
    [
        ("x + 1", '{"x": 1, "o": {"a": [1]}, "l": [1, {}]}', "2"),
        ("x + 1", '{"l": [], "x": 1}', "2"),
        ("s", '{"s": "[{", "x": 1}', '"[{"'),  # brackets inside texts
        ("s", '{"s": "{", "o": {}}', '"{"'),
        ("o", '{"o": {"a": 1}}', error_record(1, "NameNotDefined", "'o' is not defined for expression 'o'")),
        ("x + len(l)", '{"x": 1, "l": [1]}', error_record(1, "NameNotDefined", "'l' is not defined for expression 'x + len(l)'")),
    ],
)
def test_jsonl_members_holding_objects_or_arrays_are_left_out(run_main, expr, line, written):
    status, out, _ = run_main(expr, "--jsonl", "-", stdin=line.encode() + b"\n")
    assert (status, out) == (0 if "$error" not in written else 1, written + "\n")


# --raw, --filter, --put


@pytest.mark.parametrize(
    "line, written",
    [
        ('{"s": "a b"}', "a b"),
        ('{"s": "caf\\u00e9"}', "café"),
        ('{"s": 3}', "3"),
        ('{"s": null}', "null"),
        ('{"s": ["a"]}', error_record(1, "NameNotDefined", "'s' is not defined for expression 's'")),
    ],
)
def test_jsonl_raw_writes_texts_without_quotes(run_main, line, written):
    assert run_main("s", "--jsonl", "-", "-r", stdin=line.encode() + b"\n")[1] == written + "\n"


FILTER_INPUT = (
    b'{"n": 1}\n'
    b'{ "n" : 5 , "o": {"k": [1]} }\n'  # written as it was, members left out of the names kept
    b'{"n": 7}\r\n'
    b"not json\n"
    b'{"m": 9}\n'
    b'{"n": 0}\n'
    b'{"n": 8, "s": "caf\xc3\xa9"}'  # the last line has no line feed
)


@pytest.mark.parametrize("jobs", ["1", "2"])
def test_jsonl_filter_writes_the_lines_whose_result_is_true_unchanged(jobs):
    expr = "n > 4 or n == 0 and 'yes'"
    done = run_cli(expr, "--jsonl", "-", "--filter", "--jobs", jobs, stdin=FILTER_INPUT)
    assert done.returncode == 1
    assert done.stdout == (
        b'{ "n" : 5 , "o": {"k": [1]} }\n'
        b'{"n": 7}\r\n'
        b'{"n": 0}\n'
        b'{"n": 8, "s": "caf\xc3\xa9"}\n'
    )
    assert done.stderr.decode().splitlines() == [
        "line 4: JSONDecodeError: Expecting value: line 1 column 1 (char 0)",
        f"line 5: NameNotDefined: 'n' is not defined for expression '{expr}'",
    ]


@pytest.mark.parametrize(
    "expr, line, written",
    [
        ("x * 2", '{"x": 3}', '{"x": 3, "y": 6}'),
        ("x * 2", '{"y": 1, "x": 3}', '{"y": 6, "x": 3}'),  # replaced in place
        ("(x, 1e999)", '{"x": "\\u00e9"}', '{"x": "\\u00e9", "y": {"$tuple": ["\\u00e9", {"$float": "inf"}]}}'),
        ("x", '{"x": 1, "o": {"a": [1, 2]}}', '{"x": 1, "o": {"a": [1, 2]}, "y": 1}'),
        ("o", '{"o": [1]}', error_record(1, "NameNotDefined", "'o' is not defined for expression 'o'")),
        ("x", "[1]", error_record(1, "TypeError", "a line must hold a JSON object, not list")),
    ],
)
def test_jsonl_put_writes_each_record_with_the_result(run_main, expr, line, written):
    status, out, _ = run_main(expr, "--jsonl", "-", "--put", "y", stdin=line.encode() + b"\n")
    assert (status, out) == (0 if "$error" not in written else 1, written + "\n")


# --jobs


def numbered_input(count):
    """Lines whose results tell them apart, every 7th one failing."""
    return b"".join(b'{"n": %d}\n' % n if n % 7 else b'{"m": %d}\n' % n for n in range(count))


@pytest.mark.parametrize("arguments", [[], ["--put", "r"], ["--filter"]])
def test_jsonl_jobs_keep_the_input_order(run_main, monkeypatch, arguments):
    monkeypatch.setattr(_cli_batch, "BLOCK_BYTES", 100)  # many blocks in flight
    stdin = numbered_input(3000)
    expr = "n * 3 if n % 2 else str(n)"
    alone = run_main(expr, "--jsonl", "-", *arguments, stdin=stdin)
    assert alone[0] == 1
    assert len(alone[2].splitlines()) == 3000 // 7 + 1
    assert run_main(expr, "--jsonl", "-", "--jobs", "2", *arguments, stdin=stdin) == alone


def evaluate_block_and_die(first_number, block):
    os._exit(1)  # as a worker killed by the kernel for want of memory


def test_jsonl_jobs_report_a_lost_worker(run_main, monkeypatch):
    monkeypatch.setattr(_cli_batch, "evaluate_block", evaluate_block_and_die)
    status, out, err = run_main("n", "--jsonl", "-", "--jobs", "2", stdin=b'{"n": 1}\n')
    assert (status, out) == (1, "")
    assert err.startswith("bron-simpleeval: a worker process ended unexpectedly (")


def test_jsonl_jobs_through_the_interpreter(tmp_path):
    source = tmp_path / "names.jsonl"
    source.write_bytes(numbered_input(60000))  # some blocks of the real size
    done = run_cli("n + 1", "--jsonl", str(source), "--jobs", "2")
    assert done.returncode == 1
    written = done.stdout.decode().splitlines()
    assert len(written) == 60000
    for n in (1, 6, 59999):
        assert written[n] == str(n + 1)
    assert json.loads(written[59997])["line"] == 59998
    assert done.stderr.decode().splitlines()[-1] == "line 59998: NameNotDefined: 'n' is not defined for expression 'n + 1'"


# Signals and a closed pipe


def default_ctrl_c():
    """A shell's background job starts with Ctrl-C ignored, which its
    children inherit; Python turns Ctrl-C into KeyboardInterrupt only when
    it starts with the default action, as in a terminal."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def start_cli(*arguments, stdin=subprocess.PIPE):
    # In a session of its own, so that a signal can go to its process group
    # as the terminal sends Ctrl-C.
    return subprocess.Popen(
        [sys.executable, "-m", "bron_simpleeval", *arguments],
        stdin=stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        start_new_session=True,
        preexec_fn=default_ctrl_c,
    )


FAILING_FIRST_LINE = b"line 1: NameNotDefined: 'n' is not defined for expression 'n'\n"


def test_ctrl_c_while_reading_standard_input_ends_quietly_with_status_130():
    child = start_cli("n", "--jsonl", "-")
    child.stdin.write(b"{}\n")
    child.stdin.flush()
    assert child.stderr.readline() == FAILING_FIRST_LINE  # the child now waits for the next line
    os.killpg(child.pid, signal.SIGINT)
    _, err = child.communicate(timeout=60)
    assert (child.returncode, err) == (130, b"")


def test_ctrl_c_with_workers_ends_quietly_with_status_130(tmp_path):
    source = tmp_path / "names.jsonl"
    source.write_bytes(b"{}\n" + b'{"n": 1}\n' * 300000)
    child = start_cli("n", "--jsonl", str(source), "--jobs", "2", stdin=subprocess.DEVNULL)
    # Its output unread, the child cannot finish: it is busy when Ctrl-C comes.
    assert child.stderr.readline() == FAILING_FIRST_LINE
    os.killpg(child.pid, signal.SIGINT)  # to the workers as well, as a terminal does
    _, err = child.communicate(timeout=60)
    assert (child.returncode, err) == (130, b"")


@pytest.mark.parametrize("jobs", ["1", "2"])
def test_closed_pipe_ends_quietly_with_status_141(tmp_path, jobs):
    source = tmp_path / "names.jsonl"
    source.write_bytes(b'{"n": 1}\n' * 200000)
    child = start_cli("n", "--jsonl", str(source), "--jobs", jobs, stdin=subprocess.DEVNULL)
    assert child.stdout.readline() == b"1\n"
    child.stdout.close()  # as head -1 does
    err = child.stderr.read()
    assert (child.wait(timeout=60), err) == (141, b"")


def test_jsonl_on_a_terminal_writes_each_result_at_once():
    import pty

    controller, terminal = pty.openpty()
    child = subprocess.Popen(
        [sys.executable, "-m", "bron_simpleeval", "n + 1", "--jsonl", "-"],
        stdin=subprocess.PIPE,
        stdout=terminal,
        stderr=subprocess.DEVNULL,
        env={name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"},  # buffered, as usual
    )
    os.close(terminal)
    try:
        child.stdin.write(b'{"n": 1}\n')
        child.stdin.flush()  # the input stays open: the result must come before its end
        readable, _, _ = select.select([controller], [], [], 30)
        assert readable, "no result before the end of the input"
        assert os.read(controller, 100) == b"2\r\n"
    finally:
        child.kill()
        child.wait()
        os.close(controller)


# --compound: arrays and objects as names, through an Evaluator

ORDER = '{"order": {"id": 7, "items": [{"price": 2.5}, {"price": 4}]}, "qty": 3, "tags": ["new", "vip"]}'


@pytest.mark.parametrize(
    "expr, written",
    [
        ("order['items'][0]['price'] * qty", "7.5"),
        ("order['items'][-1]['price']", "4"),
        ("order['items'][1:]", '[{"price": 4}]'),
        ("order", '{"id": 7, "items": [{"price": 2.5}, {"price": 4}]}'),
        ("'vip' in tags and tags[-1]", '"vip"'),
        ("len(order['items']) + len(tags[0])", "5"),
        ("1 <= qty < 3", "false"),  # chained comparisons
        ("0 < qty <= 3 != 4", "true"),
        ("tags[0][1:]", '"ew"'),  # a text's characters
        ("order['missing']", error_record(1, "KeyError", "'missing'")),
        ("tags[2]", error_record(1, "IndexError", "list index out of range")),
        ("qty[0]", error_record(1, "TypeError", "'int' object is not subscriptable")),
        ("order.id", None),  # attributes stay refused
    ],
)
def test_compound_members_are_names_with_subscripts(run_main, expr, written):
    status, out, err = run_main(expr, "--compound", "--jsonl", "-", stdin=ORDER.encode() + b"\n")
    if written is None:
        assert (status, out) == (3, "")
        assert err.startswith("FeatureNotAvailable: Sorry, attribute access is not available")
        return
    assert (status, out) == (0 if "$error" not in written else 1, written + "\n")
    if status:
        record = json.loads(written)
        assert err == f"line 1: {record['$error']}: {record['message']}\n"


@pytest.mark.parametrize(
    "options, stdin, written",
    [
        (["--put", "total"], b'{"o": {"n": [2, 3]}}\n', '{"o": {"n": [2, 3]}, "total": 5}\n'),
        (["--filter"], b'{"o": {"n": [2, 3]}}\n{"o": {"n": [0]}}\n', '{"o": {"n": [2, 3]}}\n'),
        (["--jobs", "2"], b'{"o": {"n": [2, 3]}}\n{"o": {"n": [0]}}\n', "5\n0\n"),
    ],
)
def test_compound_with_the_batch_options(run_main, options, stdin, written):
    assert run_main("sum(o['n']) if 1 < sum(o['n']) else o['n'][0]", "--compound", "--jsonl", "-", *options,
                    stdin=stdin) == (0, written, "")


@pytest.mark.parametrize(
    "assignment, printed",
    [
        ("x=[1, 2]", "[1, 2]"),
        ('x={"a": [null, true]}', "{'a': [None, True]}"),
        ("x=(1, 'a')", "(1, 'a')"),  # Python displays of literals
        ("x={1: {2}}", "{1: {2}}"),
        ("x=[1", "'[1'"),  # anything else is still the text itself
        ("x=3", "3"),
    ],
)
def test_compound_assignment_values(run_main, assignment, printed):
    assert run_main("x", "--compound", assignment) == (0, printed + "\n", "")


def test_compound_assignment_is_shared_by_every_line(run_main):
    stdin = b'{"i": 0}\n{"i": -1, "x": [5]}\n'
    assert run_main("x[i]", "x=[7, 8]", "--compound", "--jsonl", "-", stdin=stdin) == (0, "7\n5\n", "")


@pytest.mark.parametrize(
    "expr, status, reported",
    [
        ("x[0]", 0, ""),  # refused as a whole without --compound (above)
        ("a < b < c", 0, ""),
        ("x[", 3, "InvalidExpression: Sorry, unexpected end of expression\n"),
        ("f(x)", 3, "FunctionNotDefined: Function 'f' not defined, for expression 'f(x)'.\n"),
        ("x or f(x)", 3, "FunctionNotDefined: Function 'f' not defined, for expression 'x or f(x)'.\n"),
    ],
)
def test_compound_refuses_a_text_once_before_reading_input(run_main, expr, status, reported):
    done = run_main(expr, "--compound", "--jsonl", "/nonexistent/names.jsonl")
    if status:
        assert done == (status, "", reported)
    else:  # accepted: the missing file is found next
        assert done[0] == 2 and "cannot read /nonexistent/names.jsonl" in done[2]


# --function MODULE:NAME

FUNCTIONS_MODULE = '''
def double(x):
    return x * 2

def fails(x):
    raise ValueError(f"no good: {x!r}")

def len(x):
    return -1

def opaque():
    return object()

NOT_CALLABLE = 3
'''


@pytest.fixture
def functions_module(tmp_path, monkeypatch):
    """rules_functions.py and a module that fails to import, importable here."""
    (tmp_path / "rules_functions.py").write_text(FUNCTIONS_MODULE)
    (tmp_path / "rules_broken.py").write_text("raise RuntimeError('half written')\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    return tmp_path


@pytest.mark.parametrize(
    "arguments, printed",
    [
        (["--function", "rules_functions:double", "double(x) + 1", "x=4"], "9"),
        (["--function=rules_functions:double", "double(x)", "x=ab"], "'abab'"),
        (["--function", "math:hypot", "--function", "rules_functions:double", "double(hypot(3, 4))"], "10.0"),
        (["--function", "rules_functions:len", "len('abc')"], "-1"),  # replaces the built-in
        (["--function", "os.path:basename", "basename(p)", "p=/a/b.txt"], "'b.txt'"),  # a module in a package
        (["--function", "math:floor", "x[1] < floor(x[0]) <= 3", "x=[3.5, 2]", "--compound"], "True"),
        (["--function", "math:floor", "1 < floor(x) <= 3", "x=3.5"], "True"),  # chained without --compound
    ],
)
def test_function_is_called_by_its_name(run_main, functions_module, arguments, printed):
    assert run_main(*arguments) == (0, printed + "\n", "")


@pytest.mark.parametrize(
    "expr, reported",
    [
        ("fails(x)", "ValueError: no good: 1"),
        ("opaque()", "TypeError: function 'opaque' returned object, which an expression cannot hold"),
    ],
)
def test_function_failure_is_reported_as_an_evaluation_failure(run_main, functions_module, expr, reported):
    options = ["--function", "rules_functions:fails", "--function", "rules_functions:opaque"]
    assert run_main(expr, "x=1", *options) == (1, "", reported + "\n")
    status, out, err = run_main(expr, *options, "--jsonl", "-", stdin=b'{"x": 1}\n{"x": 1}\n')
    cls, message = reported.split(": ", 1)
    assert (status, out.splitlines()) == (1, [error_record(1, cls, message), error_record(2, cls, message)])
    assert err == f"line 1: {reported}\nline 2: {reported}\n"


@pytest.mark.parametrize(
    "reference, complaint",
    [
        ("math", "--function needs MODULE:NAME, got 'math'"),
        ("math:", "--function needs MODULE:NAME, got 'math:'"),
        (":floor", "--function needs MODULE:NAME, got ':floor'"),
        ("math:floor:x", "--function needs MODULE:NAME, got 'math:floor:x'"),
        ("math:pi.real", "--function needs MODULE:NAME, got 'math:pi.real'"),
        ("no-module:f", "--function needs MODULE:NAME, got 'no-module:f'"),
        ("rules_absent:f", "--function rules_absent:f: cannot import rules_absent"
                           " (ModuleNotFoundError: No module named 'rules_absent')"),
        ("rules_broken:f", "--function rules_broken:f: cannot import rules_broken (RuntimeError: half written)"),
        ("rules_functions:triple", "--function rules_functions:triple: module rules_functions has no attribute triple"),
        ("rules_functions:NOT_CALLABLE",
         "--function rules_functions:NOT_CALLABLE: rules_functions.NOT_CALLABLE is not callable (int)"),
    ],
)
def test_function_that_names_no_callable_is_a_usage_error(run_main, functions_module, reference, complaint):
    # The command line is checked before EXPR: f(x) is not refused first.
    assert run_main("f(x)", "--function", reference) == (2, "", usage_complaint(complaint))


@pytest.mark.parametrize(
    "arguments, complaint",
    [
        (["x", "--function"], "--function needs MODULE:NAME"),
        (["x", "--function", "math:pow", "--function", "builtins:pow"],
         "--function builtins:pow: a function named pow is given twice"),
    ],
)
def test_function_option_usage_errors(run_main, arguments, complaint):
    assert run_main(*arguments) == (2, "", usage_complaint(complaint))


def test_function_alone_keeps_arrays_and_objects_out_of_the_names(run_main):
    status, out, _ = run_main("len(l)", "--function", "math:floor", "--jsonl", "-", stdin=b'{"l": [1]}\n')
    assert (status, out) == (1, error_record(1, "NameNotDefined", "'l' is not defined for expression 'len(l)'") + "\n")
    assert run_main("x", "--function", "math:floor", "x=[1]") == (0, "'[1]'\n", "")


def test_function_other_than_the_given_ones_is_refused_once(run_main):
    expr = "floor(x) + ceil(x)"
    assert run_main(expr, "--function", "math:floor", "--jsonl", "/nonexistent/names.jsonl") == (
        3, "", "FunctionNotDefined: Function 'ceil' not defined, for expression 'floor(x) + ceil(x)'.\n")


def this_package_environment():
    """The environment for a command started in another folder: the package
    under test is found by its absolute path."""
    return os.environ | {"PYTHONPATH": str(Path(cli.__file__).parent.parent)}


def test_function_in_worker_processes(functions_module):
    # Spawned workers import the module again, from the sys.path the command had.
    stdin = b"".join(b'{"n": %d}\n' % n for n in range(3000))
    done = subprocess.run(
        [sys.executable, "-m", "bron_simpleeval", "double(n) if n % 1000 else fails(n)", "--jsonl", "-",
         "--jobs", "2", "--function", "rules_functions:double", "--function", "rules_functions:fails"],
        input=stdin, capture_output=True, cwd=functions_module, env=this_package_environment(),
    )
    assert done.returncode == 1
    written = done.stdout.decode().splitlines()
    assert written[1:4] == ["2", "4", "6"] and written[2999] == "5998"
    assert done.stderr.decode().splitlines() == [f"line {n + 1}: ValueError: no good: {n}" for n in (0, 1000, 2000)]


def test_function_module_of_the_current_directory_through_the_console_command(functions_module):
    done = subprocess.run([str(console_command()), "double(2)", "--function", "rules_functions:double"],
                          capture_output=True, cwd=functions_module, env=this_package_environment())
    assert (done.returncode, done.stdout, done.stderr) == (0, b"4\n", b"")


def test_help_tells_of_compound_and_function(run_main):
    out = run_main("--help")[1]
    for part in ("--compound", "--function MODULE:NAME", "subscripts x[i] x[i:j:k] d[key]", "repeatable"):
        assert part in out
