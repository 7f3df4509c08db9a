"""The command line: one expression with NAME=VALUE names, and the --jsonl batch."""

import io
import json
import subprocess
import sys

import pytest

from bron_simpleeval import __main__ as cli

EXPRESSION_WITH_FORMS = "(x, {x}, {x: 1}, {'k': x}, {'$k': x}, [x])"


def run_cli(*arguments, stdin=b""):
    return subprocess.run(
        [sys.executable, "-m", "bron_simpleeval", *arguments], input=stdin, capture_output=True
    )


@pytest.fixture
def digits_limit_kept():
    """main() lifts the int/str digit limit for its process; give the test process its own back."""
    limit = sys.get_int_max_str_digits()
    yield
    sys.set_int_max_str_digits(limit)


@pytest.fixture
def run_main(monkeypatch, capsys, digits_limit_kept):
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
        ("x='3'", "'3'"),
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
        (["-x", "x=2"], "-2"),
    ],
)
def test_single_expression_prints_repr(run_main, arguments, printed):
    assert run_main(*arguments) == (0, printed + "\n", "")


def test_single_expression_prints_integers_beyond_the_digit_limit(run_main):
    status, out, _ = run_main("2 ** 20000")
    assert status == 0
    sys.set_int_max_str_digits(0)
    assert out == f"{2**20000}\n"


@pytest.mark.parametrize(
    "expr, reported",
    [
        ("y", "NameNotDefined: 'y' is not defined for expression 'y'\n"),
        ("1 / 0", "InvalidExpression: Sorry, I don't want to evaluate 1 / 0\n"),
        ("{[1]: 2}", "TypeError: unhashable type: 'list'\n"),
    ],
)
def test_single_expression_failure(run_main, expr, reported):
    assert run_main(expr) == (1, "", reported)


@pytest.mark.parametrize(
    "arguments, complaint",
    [
        (["x", "x"], "bron_simpleeval: expected NAME=VALUE, got 'x'\n"),
        (["x", "=1"], "bron_simpleeval: expected NAME=VALUE, got '=1'\n"),
        (["x", "--jsonl"], "bron_simpleeval: --jsonl needs a FILE, or - for standard input\n"),
        (["x", "--jsonl", "/nonexistent/names.jsonl"],
         "bron_simpleeval: cannot read /nonexistent/names.jsonl: No such file or directory\n"),
    ],
)
def test_usage_errors(run_main, arguments, complaint):
    assert run_main(*arguments) == (2, "", complaint)


def test_no_arguments_show_usage_and_fail(run_main):
    status, out, _ = run_main()
    assert status == 2
    assert out.startswith("usage: python -m bron_simpleeval EXPR")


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
        ("-x", '{"x": 0.0}', "-0.0"),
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
        ("-x", '{"x": Infinity}', '{"$float": "-inf"}'),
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
        ('{"x": [1], "y": 1}', "TypeError", "names values must be primitives"),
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


def test_jsonl_integers_beyond_the_digit_limit(run_main):
    five_thousand_digits = "1" + "0" * 4999
    stdin = b'{"x": %s}\n' % five_thousand_digits.encode()
    assert run_main("x + 1", "--jsonl", "-", stdin=stdin) == (0, five_thousand_digits[:-1] + "1\n", "")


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


def test_jsonl_progress_bar_on_a_terminal(monkeypatch, tmp_path, capsys, digits_limit_kept):
    pytest.importorskip("tqdm")
    source = tmp_path / "names.jsonl"
    source.write_bytes(b"".join(b'{"n": %d}\n' % n for n in range(200)) + b"{}\n")
    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    monkeypatch.setattr(cli, "PROGRESS_DELAY_SECONDS", 0)
    status = cli.main(["n + 1", "--jsonl", str(source)])
    assert status == 1
    assert capsys.readouterr().out.splitlines()[:200] == [str(n + 1) for n in range(200)]
    shown = terminal.getvalue()
    assert "100%|" in shown
    assert "line 201: NameNotDefined: 'n' is not defined for expression 'n + 1'\n" in shown


def test_jsonl_no_progress_bar_when_standard_error_is_not_a_terminal(run_main, monkeypatch):
    monkeypatch.setattr(cli, "PROGRESS_DELAY_SECONDS", 0)
    assert run_main("n", "--jsonl", "-", stdin=b'{"n": 1}\n' * 50) == (0, "1\n" * 50, "")
