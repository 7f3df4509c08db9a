"""usage: bron-simpleeval EXPR [NAME=VALUE ...] [-r] [-e] [--compound]
                       [--function MODULE:NAME ...]
       bron-simpleeval EXPR --jsonl FILE [--filter | --put FIELD] [--jobs N]
                       [-r] [-e] [--compound] [--function ...] [NAME=VALUE ...]

Evaluates the expression EXPR with fast_eval, or with an Evaluator given
--compound or --function. (python -m bron_simpleeval is the same command.)

Options, anywhere on the line; an unknown one is refused. After -- every
argument is EXPR or NAME=VALUE, so an EXPR that begins with - (-x, --x)
goes after --:
  --jsonl FILE   evaluate EXPR once per line of FILE (- for standard input)
  --filter       with --jsonl: write the lines whose result is true, unchanged
  --put FIELD    with --jsonl: write each line's object with FIELD set to
                 the result (JSON, in the forms below)
  --jobs N       with --jsonl: evaluate in N worker processes; the output
                 keeps the order of the input
  -r, --raw      write a text result without quotes; with --jsonl, a text
                 holding a line feed or carriage return is written as JSON
                 all the same, so that each input line gives one output line
  -e, --exit-status  exit 1 when the (last) result is False or None, or
                 there is none, as for a shell's if
  --compound     arrays and objects (a line's members, a NAME=VALUE's JSON or
                 Python display) are names, lists and dicts, nested; the
                 expression may use subscripts and chained comparisons
  --function MODULE:NAME  import MODULE (the current directory is searched
                 too) and let EXPR call its attribute NAME as NAME(...);
                 repeatable; allows subscripts and chained comparisons too
  --version      show the version
  -h, --help     show this text

NAME=VALUE: VALUE is read as a JSON literal (true, false, null, a number,
"a text") or a Python literal (True, False, None, 0x1f, 'a text'); anything
else is the plain text VALUE itself (x=abc is the text abc, x=[1] the text [1],
or with --compound the list [1]).

One expression: prints the result's repr (a text without quotes with -r),
or the exception's class and message on standard error.

Batch (--jsonl FILE, or - for standard input): every line of FILE is a JSON
object whose members are the names (NAME=VALUE arguments give names shared
by every line; a line's own members win). Without --compound, members
holding an object or an array are not names: an expression that uses one
fails with NameNotDefined.
Writes one JSON value per line:
  None, bool, int, str, finite float, list: as JSON itself
  dict with str keys, none beginning with $: a JSON object
  tuple {"$tuple": [...]}   set {"$set": [...]}
  other dict {"$dict": [[key, value], ...]}
  inf, -inf, nan {"$float": "inf" | "-inf" | "nan"}
A failing line (invalid JSON, not an object, or an exception) gives
  {"$error": CLASS, "message": MESSAGE, "line": N}
in its place (with --put too; --filter writes nothing for it), is reported
on standard error as well, and the run goes on (so does an exception a
--function raises). An EXPR that cannot be parsed, is refused as a whole or
calls a function that is neither a built-in nor a --function is reported
once, before any input is read (so is it without --jsonl).
A progress bar appears on standard error when it is a terminal, the run
takes more than a moment and tqdm is installed (bron_simpleeval[cli]).

Integers are read and written within the interpreter's limit on integer
digits (4300 unless PYTHONINTMAXSTRDIGITS sets another; 0 lifts it): a longer
number fails its line or its NAME=VALUE, and a longer result is reported,
not printed.

Exit status: 0 success; 1 an evaluation failed (with --jsonl: a line
failed), or with -e the (last) result is False or None; 2 a command line
that cannot run, a --function that names no callable included;
3 EXPR cannot be parsed, is refused as a whole or calls a function that
is neither a built-in nor a --function; 130 interrupted (Ctrl-C);
141 standard output closed before the end (as when killed by SIGPIPE:
... | head).

The language, operators from loosest to tightest binding:
  x if c else y                  conditional
  or   and   not x               or/and give one of their operands
  == != < > <= >= in, not in, is, is not   one comparison (chained with
                                 --compound or --function)
  |   ^   &   << >>   + -   * / // %   -x +x ~x   ** (right-associative)
Literals: 123 1_000 0x_ff 0o17 0b101; 1.5 .5 1. 1e-3; 'text' "text" with
the escapes \\n \\r \\t \\0 \\\\ \\' \\"; True False None; [a, b] (a, b) {k: v} {a, b}.
Built-ins: int float str bool abs round min max len sum, rand() in [0, 1),
randint(n) in [0, n). Refused: attributes, assignment, lambda, import,
comprehensions, string prefixes, comments, calls of anything but the
built-ins and --function's, and without --compound or --function,
subscripts x[i] x[i:j:k] d[key] and chained comparisons.
Errors raise simpleeval's classes: NameNotDefined, FunctionNotDefined,
FeatureNotAvailable, NumberTooHigh (** and shifts beyond their limits),
IterableTooLong (texts over 100,000 characters), InvalidExpression.
"""

from __future__ import annotations

import json
import os
import re
import sys
from collections.abc import Iterator
from typing import Any

from ._cli_batch import WorkerLost, run_batch
from ._cli_expression import Evaluate, ExpressionRefused, FunctionOptionError, Language, prepared
from ._cli_records import (
    RESULT_TOO_DEEP,
    Batch,
    Mode,
    digit_limit_text,
    error_text,
    holds,
    is_digit_limit_error,
)

COMMAND = "bron-simpleeval"
# The usage lines of the help text, shown on standard error with a usage error.
SHORT_USAGE = __doc__.split("\n\n", 1)[0] + f"\nTry '{COMMAND} --help' for more information."
FAILED = 1
USAGE_ERROR = 2
EXPRESSION_REFUSED = 3
INTERRUPTED = 128 + 2  # as a shell reports a command ended by SIGINT
OUTPUT_CLOSED = 128 + 13  # as a shell reports a command ended by SIGPIPE
LITERAL_TYPES = (type(None), bool, int, float, str)
# What a VALUE may also be with --compound, nested.
COMPOUND_TYPES = (list, tuple, dict, set)
# Options followed by a value, with what the value is for the complaint when it is missing.
VALUE_OPTIONS = {
    "--jsonl": "a FILE, or - for standard input",
    "--put": "a FIELD",
    "--jobs": "a number N",
    "--function": "MODULE:NAME",
}
# Options that may be given more than once, each time adding a value.
REPEATED_OPTIONS = ("--function",)
# Options without a value, each spelling with the name it goes by.
FLAG_OPTIONS = {
    "-r": "--raw",
    "--raw": "--raw",
    "-e": "--exit-status",
    "--exit-status": "--exit-status",
    "--filter": "--filter",
    "--compound": "--compound",
    "-h": "--help",
    "--help": "--help",
    "--version": "--version",
}
BATCH_OPTIONS = ("--filter", "--put", "--jobs")
# What reads as an option rather than as EXPR or NAME=VALUE: a long option,
# or a dash and letters (one short option, or several together: -re).
OPTION_FORM = re.compile(r"--[A-Za-z][A-Za-z0-9-]*(=.*)?|-[A-Za-z]+", re.DOTALL)


class UsageError(Exception):
    """A command line that cannot be run; reported with exit status 2."""


class CommandLine:
    """The arguments, options taken apart from the operands (EXPR, NAME=VALUE)."""

    def __init__(self) -> None:
        self.options: dict[str, str] = {}  # by option, its value
        self.repeated: dict[str, list[str]] = {}  # by option given more than once, its values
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
        elif option in REPEATED_OPTIONS:
            line.repeated.setdefault(option, []).append(value if equals else option_value(option, items))
        elif option in VALUE_OPTIONS:
            line.options[option] = value if equals else option_value(option, items)
        elif OPTION_FORM.fullmatch(argument):
            line.flags.update(short_flags(argument))
        else:
            line.operands.append(argument)
    return line


def short_flags(argument: str) -> list[str]:
    """The flags of several short options written together (-re); anything
    else that reads as an option is none that this command knows."""
    spellings = [] if argument.startswith("--") else [f"-{letter}" for letter in argument[1:]]
    flags = [FLAG_OPTIONS[spelling] for spelling in spellings if spelling in FLAG_OPTIONS]
    if not spellings or len(flags) != len(spellings):
        raise UsageError(f"unknown option {argument} (an EXPR that begins with - goes after --)")
    return flags


def option_value(option: str, items: Iterator[str]) -> str:
    value = next(items, None)
    if value is None:
        raise UsageError(f"{option} needs {VALUE_OPTIONS[option]}")
    return value


def parse_value(text: str, compound: bool) -> Any:
    """VALUE of NAME=VALUE: a JSON literal, a Python literal, or the text
    itself; with `compound`, a JSON array or object, or a Python list,
    tuple, dict or set display of literals, too."""
    import ast  # only here: it costs more to import than a short run takes

    accepted = LITERAL_TYPES + COMPOUND_TYPES if compound else LITERAL_TYPES
    for read in (json.loads, ast.literal_eval):
        try:
            value = read(text)
        except (ValueError, SyntaxError, MemoryError, RecursionError) as error:
            if is_digit_limit_error(error):
                raise UsageError(digit_limit_text("the value has")) from None
            continue
        return value if isinstance(value, accepted) else text
    return text


def parse_assignment(argument: str, compound: bool) -> tuple[str, Any]:
    name, separator, value = argument.partition("=")
    if not separator or not name:
        raise UsageError(f"expected NAME=VALUE, got {argument!r}")
    try:
        return name, parse_value(value, compound)
    except UsageError as error:
        raise UsageError(f"{name}: {error}") from None


def report(text: str) -> None:
    print(text, file=sys.stderr)


def evaluate_once(evaluate: Evaluate, names: dict[str, Any], line: CommandLine) -> int:
    try:
        result = evaluate(names)
    except Exception as error:  # every failure is reported, none is a traceback
        report(error_text(error))
        return FAILED
    try:
        text = result if "--raw" in line.flags and isinstance(result, str) else repr(result)
    except ValueError as error:
        if not is_digit_limit_error(error):
            raise
        report(f"ValueError: {digit_limit_text('the result holds an integer of')}")
        return FAILED
    except RecursionError:
        report(f"RecursionError: {RESULT_TOO_DEEP}")
        return FAILED
    print(text)
    return FAILED if "--exit-status" in line.flags and not holds(result) else 0


def batch_of(expr: str, names: dict[str, Any], language: Language, line: CommandLine) -> Batch:
    raw = "--raw" in line.flags
    if "--filter" in line.flags and "--put" in line.options:
        raise UsageError("--filter and --put cannot be used together")
    if raw and ("--filter" in line.flags or "--put" in line.options):
        raise UsageError("--raw writes results alone, not with --filter or --put")
    if "--filter" in line.flags:
        return Batch(expr, names, Mode.FILTER, language=language)
    if "--put" in line.options:
        return Batch(expr, names, Mode.PUT, field=line.options["--put"], language=language)
    return Batch(expr, names, raw=raw, language=language)


def jobs_of(line: CommandLine) -> int:
    text = line.options.get("--jobs", "1")
    if not (text.isascii() and text.isdecimal() and int(text) >= 1):
        raise UsageError(f"--jobs needs a whole number of at least 1, got {text!r}")
    return int(text)


def evaluate_jsonl(batch: Batch, evaluate: Evaluate, source: str, jobs: int, exit_status: bool) -> int:
    if source == "-":
        return run_batch(batch, evaluate, sys.stdin.buffer, jobs, exit_status)
    try:
        stream = open(source, "rb")
    except OSError as error:
        raise UsageError(f"cannot read {source}: {error.strerror}") from error
    with stream:
        return run_batch(batch, evaluate, stream, jobs, exit_status)


def language_of(line: CommandLine) -> Language:
    functions = tuple(line.repeated.get("--function", ()))
    return Language(compound="--compound" in line.flags, functions=functions)


def current_directory_importable() -> None:
    """A --function module in the current directory is found however the
    command was started, as `python -m` finds it (the console script's
    sys.path holds its own folder instead); searched last, so that a file
    there cannot stand in for a module of the interpreter's. Workers inherit
    this sys.path."""
    if "" not in sys.path and os.getcwd() not in sys.path:
        sys.path.append(os.getcwd())


def prepared_or_reported(expr: str, language: Language) -> Evaluate | None:
    """What evaluates EXPR; None, the refusal reported, if EXPR fails on
    every input alike. A --function that cannot be used is a usage error."""
    if language.functions:
        current_directory_importable()
    try:
        return prepared(expr, language)
    except FunctionOptionError as error:
        raise UsageError(str(error)) from None
    except ExpressionRefused as error:
        report(error_text(error.refusal))
        return None


def run(line: CommandLine) -> int:
    """The command line is checked first, then EXPR, then input is read."""
    if not line.operands:
        raise UsageError("missing EXPR")
    expr, assignments = line.operands[0], line.operands[1:]
    language = language_of(line)
    names = dict(parse_assignment(argument, language.compound) for argument in assignments)
    source = line.options.get("--jsonl")
    if source is None:
        for option in BATCH_OPTIONS:
            if option in line.flags or option in line.options:
                raise UsageError(f"{option} needs --jsonl")
        evaluate = prepared_or_reported(expr, language)
        if evaluate is None:
            return EXPRESSION_REFUSED
        return evaluate_once(evaluate, names, line)
    batch, jobs = batch_of(expr, names, language, line), jobs_of(line)
    evaluate = prepared_or_reported(expr, language)
    if evaluate is None:
        return EXPRESSION_REFUSED
    return evaluate_jsonl(batch, evaluate, source, jobs, "--exit-status" in line.flags)


def show_help() -> int:
    print(__doc__.strip())
    return 0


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
        if "--help" in line.flags:
            return show_help()
        if "--version" in line.flags:
            return show_version()
        status = run(line)
        sys.stdout.flush()  # here, where a closed pipe can still be told apart
        return status
    except UsageError as error:
        report(f"{COMMAND}: {error}\n{SHORT_USAGE}")
        return USAGE_ERROR
    except KeyboardInterrupt:
        return INTERRUPTED
    except BrokenPipeError:
        # The reader went away (| head); the lines it wanted were written.
        quiet_stdout()
        return OUTPUT_CLOSED
    except WorkerLost as error:
        report(f"{COMMAND}: {error}")
        return FAILED


if __name__ == "__main__":
    sys.exit(main())
