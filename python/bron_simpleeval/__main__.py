"""usage: python -m bron_simpleeval EXPR [NAME=VALUE ...] [-r]
       python -m bron_simpleeval EXPR --jsonl FILE [--filter | --put FIELD]
                                 [--jobs N] [-r] [NAME=VALUE ...]
(the command bron-simpleeval is the same as python -m bron_simpleeval)

Evaluates the expression EXPR with fast_eval.

Options, anywhere on the line (after -- every argument is EXPR or NAME=VALUE,
so an EXPR such as -r goes after --):
  --jsonl FILE   evaluate EXPR once per line of FILE (- for standard input)
  --filter       with --jsonl: write the lines whose result is true, unchanged
  --put FIELD    with --jsonl: write each line's object with FIELD set to
                 the result (JSON, in the forms below)
  --jobs N       with --jsonl: evaluate in N worker processes; the output
                 keeps the order of the input
  -r, --raw      write a text result without quotes
  --version      show the version
  -h, --help     show this text

NAME=VALUE: VALUE is read as a JSON literal (true, false, null, a number,
"a text") or a Python literal (True, False, None, 0x1f, 'a text'); anything
else is the plain text VALUE itself (x=abc is the text abc, x=[1] the text [1]).

One expression: prints the result's repr (a text without quotes with -r),
or the exception's class and message on standard error.

Batch (--jsonl FILE, or - for standard input): every line of FILE is a JSON
object whose members are the names (NAME=VALUE arguments give names shared
by every line; a line's own members win). Members holding an object or an
array are not names: an expression that uses one fails with NameNotDefined.
Writes one JSON value per line:
  None, bool, int, str, finite float, list: as JSON itself
  dict with str keys, none beginning with $: a JSON object
  tuple {"$tuple": [...]}   set {"$set": [...]}
  other dict {"$dict": [[key, value], ...]}
  inf, -inf, nan {"$float": "inf" | "-inf" | "nan"}
A failing line (invalid JSON, not an object, or an exception) gives
  {"$error": CLASS, "message": MESSAGE, "line": N}
in its place (with --put too; --filter writes nothing for it), is reported
on standard error as well, and the run goes on. An EXPR that cannot be
parsed or is refused as a whole is reported once, before any input is read.
A progress bar appears on standard error when it is a terminal, the run
takes more than a moment and tqdm is installed (bron_simpleeval[cli]).

Integers are read and written within the interpreter's limit on integer
digits (4300 unless PYTHONINTMAXSTRDIGITS sets another; 0 lifts it): a longer
number fails its line or its NAME=VALUE, and a longer result is reported,
not printed.

Exit status: 0 success; 1 an evaluation failed (with --jsonl: a line
failed); 2 a command line that cannot run; 3 EXPR cannot be parsed or is
refused as a whole; 130 interrupted (Ctrl-C); 141 standard output closed
before the end (as when killed by SIGPIPE: ... | head).

The language, operators from loosest to tightest binding:
  x if c else y                  conditional
  or   and   not x               or/and give one of their operands
  == != < > <= >= in, not in, is, is not   one comparison, never chained
  |   ^   &   << >>   + -   * / // %   -x +x ~x   ** (right-associative)
Literals: 123 1_000 0x_ff 0o17 0b101; 1.5 .5 1. 1e-3; 'text' "text" with
the escapes \\n \\r \\t \\0 \\\\ \\' \\"; True False None; [a, b] (a, b) {k: v} {a, b}.
Built-ins: int float str bool abs round min max len sum, rand() in [0, 1),
randint(n) in [0, n). Refused: attributes, subscripts, assignment,
lambda, import, comprehensions, string prefixes, comments, chained
comparisons and calls of anything but the built-ins.
Errors raise simpleeval's classes: NameNotDefined, FunctionNotDefined,
FeatureNotAvailable, NumberTooHigh (** and shifts beyond their limits),
IterableTooLong (texts over 100,000 characters), InvalidExpression.
"""

from __future__ import annotations

import json
import os
import sys
from collections.abc import Iterator
from typing import Any

from . import fast_eval
from ._cli_batch import WorkerLost, run_batch
from ._cli_expression import front_end_refusal, is_front_end_refusal
from ._cli_records import Batch, Mode, digit_limit_text, error_text, is_digit_limit_error

COMMAND = "bron-simpleeval"
FAILED = 1
USAGE_ERROR = 2
EXPRESSION_REFUSED = 3
INTERRUPTED = 128 + 2  # as a shell reports a command ended by SIGINT
OUTPUT_CLOSED = 128 + 13  # as a shell reports a command ended by SIGPIPE
LITERAL_TYPES = (type(None), bool, int, float, str)
# Options followed by a value, with what the value is for the complaint when it is missing.
VALUE_OPTIONS = {
    "--jsonl": "a FILE, or - for standard input",
    "--put": "a FIELD",
    "--jobs": "a number N",
}
# Options without a value, each spelling with the name it goes by.
FLAG_OPTIONS = {
    "-r": "--raw",
    "--raw": "--raw",
    "--filter": "--filter",
    "-h": "--help",
    "--help": "--help",
    "--version": "--version",
}
BATCH_OPTIONS = ("--filter", "--put", "--jobs")


class UsageError(Exception):
    """A command line that cannot be run; reported with exit status 2."""


class CommandLine:
    """The arguments, options taken apart from the operands (EXPR, NAME=VALUE)."""

    def __init__(self) -> None:
        self.options: dict[str, str] = {}  # by option, its value
        self.flags: set[str] = set()  # options without a value, by the name they go by
        self.operands: list[str] = []


def read_command_line(arguments: list[str]) -> CommandLine:
    line = CommandLine()
    items = iter(arguments)
    for argument in items:
        option, equals, value = argument.partition("=")
        if argument == "--":
            line.operands.extend(items)
        elif argument in FLAG_OPTIONS:
            line.flags.add(FLAG_OPTIONS[argument])
        elif option in VALUE_OPTIONS:
            line.options[option] = value if equals else option_value(option, items)
        else:
            line.operands.append(argument)
    return line


def option_value(option: str, items: Iterator[str]) -> str:
    value = next(items, None)
    if value is None:
        raise UsageError(f"{option} needs {VALUE_OPTIONS[option]}")
    return value


def parse_value(text: str) -> Any:
    """VALUE of NAME=VALUE: a JSON literal, a Python literal, or the text itself."""
    import ast  # only here: it costs more to import than a short run takes

    for read in (json.loads, ast.literal_eval):
        try:
            value = read(text)
        except (ValueError, SyntaxError, MemoryError, RecursionError) as error:
            if is_digit_limit_error(error):
                raise UsageError(digit_limit_text("the value has")) from None
            continue
        return value if isinstance(value, LITERAL_TYPES) else text
    return text


def parse_assignment(argument: str) -> tuple[str, Any]:
    name, separator, value = argument.partition("=")
    if not separator or not name:
        raise UsageError(f"expected NAME=VALUE, got {argument!r}")
    try:
        return name, parse_value(value)
    except UsageError as error:
        raise UsageError(f"{name}: {error}") from None


def report(text: str) -> None:
    print(text, file=sys.stderr)


def evaluate_once(expr: str, names: dict[str, Any], raw: bool) -> int:
    try:
        result = fast_eval(expr, names)
    except Exception as error:  # every failure is reported, none is a traceback
        report(error_text(error))
        return EXPRESSION_REFUSED if is_front_end_refusal(expr, error) else FAILED
    try:
        text = result if raw and isinstance(result, str) else repr(result)
    except ValueError as error:
        if not is_digit_limit_error(error):
            raise
        report(f"ValueError: {digit_limit_text('the result holds an integer of')}")
        return FAILED
    print(text)
    return 0


def batch_of(expr: str, names: dict[str, Any], line: CommandLine) -> Batch:
    raw = "--raw" in line.flags
    if "--filter" in line.flags and "--put" in line.options:
        raise UsageError("--filter and --put cannot be used together")
    if raw and ("--filter" in line.flags or "--put" in line.options):
        raise UsageError("--raw writes results alone, not with --filter or --put")
    if "--filter" in line.flags:
        return Batch(expr, names, Mode.FILTER)
    if "--put" in line.options:
        return Batch(expr, names, Mode.PUT, field=line.options["--put"])
    return Batch(expr, names, raw=raw)


def jobs_of(line: CommandLine) -> int:
    text = line.options.get("--jobs", "1")
    if not (text.isascii() and text.isdecimal() and int(text) >= 1):
        raise UsageError(f"--jobs needs a whole number of at least 1, got {text!r}")
    return int(text)


def evaluate_jsonl(batch: Batch, source: str, jobs: int) -> int:
    refusal = front_end_refusal(batch.expr)
    if refusal is not None:
        report(error_text(refusal))
        return EXPRESSION_REFUSED
    if source == "-":
        return run_batch(batch, sys.stdin.buffer, jobs)
    try:
        stream = open(source, "rb")
    except OSError as error:
        raise UsageError(f"cannot read {source}: {error.strerror}") from error
    with stream:
        return run_batch(batch, stream, jobs)


def run(line: CommandLine) -> int:
    if not line.operands:
        raise UsageError("missing EXPR")
    expr, assignments = line.operands[0], line.operands[1:]
    names = dict(parse_assignment(argument) for argument in assignments)
    source = line.options.get("--jsonl")
    if source is None:
        for option in BATCH_OPTIONS:
            if option in line.flags or option in line.options:
                raise UsageError(f"{option} needs --jsonl")
        return evaluate_once(expr, names, "--raw" in line.flags)
    return evaluate_jsonl(batch_of(expr, names, line), source, jobs_of(line))


def show_usage(arguments: list[str]) -> int:
    print(__doc__.strip())
    return 0 if arguments else USAGE_ERROR


def show_version() -> int:
    from importlib.metadata import version  # only here: it is slow to import

    print(f"{COMMAND} {version('bron_simpleeval')}")
    return 0


def quiet_stdout() -> None:
    """Points standard output at /dev/null, so that the interpreter's last
    flush at exit finds no closed pipe to complain about."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)


def main(argv: list[str] | None = None) -> int:
    """The command line: `bron-simpleeval` and `python -m bron_simpleeval`."""
    arguments = sys.argv[1:] if argv is None else argv
    try:
        line = read_command_line(arguments)
        if not arguments or "--help" in line.flags:
            return show_usage(arguments)
        if "--version" in line.flags:
            return show_version()
        status = run(line)
        sys.stdout.flush()  # here, where a closed pipe can still be told apart
        return status
    except UsageError as error:
        report(f"bron_simpleeval: {error}")
        return USAGE_ERROR
    except KeyboardInterrupt:
        return INTERRUPTED
    except BrokenPipeError:
        # The reader went away (| head); the lines it wanted were written.
        quiet_stdout()
        return OUTPUT_CLOSED
    except WorkerLost as error:
        report(f"bron_simpleeval: {error}")
        return FAILED


if __name__ == "__main__":
    sys.exit(main())
