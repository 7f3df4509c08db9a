"""usage: python -m bron_simpleeval EXPR [NAME=VALUE ...]
       python -m bron_simpleeval EXPR --jsonl FILE [NAME=VALUE ...]

Evaluates the expression EXPR with fast_eval.

One expression: each VALUE is read as a Python literal of None, bool, int,
float or str, and is otherwise taken as a plain string. Prints the result's
repr, or the exception's class and message on standard error with exit
status 1.

Batch (--jsonl FILE, or - for standard input): every line of FILE is a JSON
object whose members are the names (NAME=VALUE arguments give names shared
by every line; a line's own members win). Writes one JSON value per line:
  None, bool, int, str, finite float, list: as JSON itself
  dict with str keys, none beginning with $: a JSON object
  tuple {"$tuple": [...]}   set {"$set": [...]}
  other dict {"$dict": [[key, value], ...]}
  inf, -inf, nan {"$float": "inf" | "-inf" | "nan"}
A failing line (invalid JSON, not an object, or an exception) gives
  {"$error": CLASS, "message": MESSAGE, "line": N}
in its place, is reported on standard error as well, and the run goes on;
the exit status is then 1. A progress bar appears on standard error when it
is a terminal and the run takes more than a moment.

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

import ast
import contextlib
import json
import math
import os
import stat
import sys
from collections.abc import Callable, Iterable, Iterator
from typing import Any, BinaryIO

from . import fast_eval

USAGE_ERROR = 2
LITERAL_TYPES = (type(None), bool, int, float, str)
FLOAT_TAGS = {math.inf: "inf", -math.inf: "-inf"}
# A run shorter than this shows no progress bar at all.
PROGRESS_DELAY_SECONDS = 1.0


class UsageError(Exception):
    """A command line that cannot be run; reported with exit status 2."""


def parse_value(text: str) -> Any:
    try:
        value = ast.literal_eval(text)
    except (ValueError, SyntaxError, MemoryError, RecursionError):
        return text
    return value if isinstance(value, LITERAL_TYPES) else text


def parse_assignment(argument: str) -> tuple[str, Any]:
    name, separator, value = argument.partition("=")
    if not separator or not name:
        raise UsageError(f"expected NAME=VALUE, got {argument!r}")
    return name, parse_value(value)


def split_arguments(arguments: list[str]) -> tuple[str | None, list[str]]:
    """Takes `--jsonl FILE` (or `--jsonl=FILE`) out of the NAME=VALUE list."""
    source = None
    rest = []
    items = iter(arguments)
    for argument in items:
        if argument == "--jsonl":
            source = next(items, None)
            if source is None:
                raise UsageError("--jsonl needs a FILE, or - for standard input")
        elif argument.startswith("--jsonl="):
            source = argument.removeprefix("--jsonl=")
        else:
            rest.append(argument)
    return source, rest


def error_text(error: BaseException) -> str:
    return f"{type(error).__name__}: {error}"


def evaluate_once(expr: str, names: dict[str, Any]) -> int:
    try:
        result = fast_eval(expr, names)
    except Exception as error:  # every failure is reported, none is a traceback
        print(error_text(error), file=sys.stderr)
        return 1
    print(repr(result))
    return 0


def to_json_form(value: Any) -> Any:
    """The result as plain JSON data; the forms JSON lacks become tagged objects."""
    if isinstance(value, float) and not math.isfinite(value):
        return {"$float": FLOAT_TAGS.get(value, "nan")}
    if isinstance(value, list):
        return [to_json_form(element) for element in value]
    if isinstance(value, tuple):
        return {"$tuple": [to_json_form(element) for element in value]}
    if isinstance(value, (set, frozenset)):
        return {"$set": [to_json_form(element) for element in value]}
    if isinstance(value, dict):
        return dict_json_form(value)
    return value


def dict_json_form(value: dict[Any, Any]) -> Any:
    # Keys beginning with $ would be mistaken for a tagged form, so such a
    # dict takes the pair form like any dict with keys that are not text.
    if all(isinstance(key, str) and not key.startswith("$") for key in value):
        return {key: to_json_form(item) for key, item in value.items()}
    return {"$dict": [[to_json_form(key), to_json_form(item)] for key, item in value.items()]}


def failure_record(number: int, error: BaseException) -> dict[str, Any]:
    return {"$error": type(error).__name__, "message": str(error), "line": number}


def names_of_line(line: bytes) -> dict[str, Any]:
    names = json.loads(line.removesuffix(b"\n").removesuffix(b"\r"))
    if not isinstance(names, dict):
        raise TypeError(f"a line must hold a JSON object, not {type(names).__name__}")
    return names


def evaluate_line(expr: str, shared: dict[str, Any], line: bytes) -> Any:
    return to_json_form(fast_eval(expr, shared | names_of_line(line)))


@contextlib.contextmanager
def watched(stream: BinaryIO) -> Iterator[tuple[Iterable[bytes], Callable[[str], None]]]:
    """The stream's lines and a way to report on standard error; with a
    progress bar when a person watches standard error (and is not typing
    the input)."""
    if not sys.stderr.isatty() or stream.isatty():
        yield stream, print_report
        return
    from tqdm import tqdm  # type: ignore[import-untyped, unused-ignore]

    with tqdm(
        total=bytes_left(stream),
        unit="B",
        unit_scale=True,
        delay=PROGRESS_DELAY_SECONDS,
        file=sys.stderr,
        leave=False,
    ) as bar:

        def counted() -> Iterator[bytes]:
            for line in stream:
                yield line
                bar.update(len(line))

        # Written through the bar so that a report does not tear it.
        yield counted(), lambda text: bar.write(text, file=sys.stderr)


def bytes_left(stream: BinaryIO) -> int | None:
    """Bytes left in a regular file; None for a pipe or a terminal."""
    try:
        status = os.fstat(stream.fileno())
        return status.st_size - stream.tell() if stat.S_ISREG(status.st_mode) else None
    except (OSError, ValueError):
        return None


def print_report(text: str) -> None:
    print(text, file=sys.stderr)


def evaluate_lines(expr: str, shared: dict[str, Any], stream: BinaryIO) -> int:
    status = 0
    with watched(stream) as (lines, report):
        for number, line in enumerate(lines, start=1):
            try:
                record = evaluate_line(expr, shared, line)
            except Exception as error:  # a failing line is reported, the run goes on
                report(f"line {number}: {error_text(error)}")
                record = failure_record(number, error)
                status = 1
            sys.stdout.write(json.dumps(record) + "\n")
    return status


def evaluate_jsonl(expr: str, source: str, shared: dict[str, Any]) -> int:
    if source == "-":
        return evaluate_lines(expr, shared, sys.stdin.buffer)
    try:
        stream = open(source, "rb")
    except OSError as error:
        raise UsageError(f"cannot read {source}: {error.strerror}") from error
    with stream:
        return evaluate_lines(expr, shared, stream)


def run(arguments: list[str]) -> int:
    expr, rest = arguments[0], arguments[1:]
    source, assignments = split_arguments(rest)
    names = dict(parse_assignment(argument) for argument in assignments)
    if source is None:
        return evaluate_once(expr, names)
    return evaluate_jsonl(expr, source, names)


def main(argv: list[str] | None = None) -> int:
    arguments = sys.argv[1:] if argv is None else argv
    if not arguments or arguments[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if arguments else USAGE_ERROR
    # Results and names may be integers of any size, far beyond the default
    # limit on the digits of int <-> str conversions.
    sys.set_int_max_str_digits(0)
    try:
        return run(arguments)
    except UsageError as error:
        print(f"bron_simpleeval: {error}", file=sys.stderr)
        return USAGE_ERROR
    except BrokenPipeError:
        # The reader went away (`| head`); the lines it wanted were written.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1


if __name__ == "__main__":
    sys.exit(main())
