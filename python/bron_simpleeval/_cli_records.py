"""The command line's work on one JSON line: its names, the evaluation, and
the bytes written for it. Worker processes of --jobs import this module."""

from __future__ import annotations

import enum
import json
import signal
import sys
from json.encoder import encode_basestring_ascii
from typing import Any, NamedTuple

from ._cli_expression import Evaluate, Language, prepared
from .json_form import to_json_form

# Some editors begin a UTF-8 file with one; it is no part of the first line.
BYTE_ORDER_MARK = "\ufeff"
# JSON gives only these container types; a member holding one is no name.
JSON_CONTAINERS = (dict, list)


class Mode(enum.Enum):
    RESULTS = "results"  # one result per line
    FILTER = "filter"  # the lines whose result is true, unchanged
    PUT = "put"  # each line's object with one member set to the result


class Batch(NamedTuple):
    """What every line of a --jsonl run is evaluated with; sent to workers."""

    expr: str
    shared: dict[str, Any]
    mode: Mode = Mode.RESULTS
    field: str = ""
    raw: bool = False
    language: Language = Language()


class Outcome(NamedTuple):
    """What evaluating a line (or a block of lines) gives."""

    written: bytes | None  # what to write; None: nothing
    report: str | None = None  # for standard error; None: the line did not fail
    # Whether the (last) line's result is neither False nor None, for -e.
    held: bool = False


# A result written as JSON or repr is built by recursion, which a result
# nested a thousand levels deep exhausts; it is reported so, not written.
RESULT_TOO_DEEP = "the result is nested too deeply to write"
# Characters that would end a line of output in the middle of a raw text.
LINE_BREAKS = ("\n", "\r")


def error_text(error: BaseException) -> str:
    return f"{type(error).__name__}: {error}"


def is_digit_limit_error(error: BaseException) -> bool:
    """The interpreter refused a conversion between int and decimal text
    beyond its limit on digits (ValueError, or SyntaxError from a literal)."""
    return isinstance(error, (ValueError, SyntaxError)) and str(error).startswith("Exceeds the limit (")


def digit_limit_text(subject: str) -> str:
    return (
        f"{subject} more than {sys.get_int_max_str_digits()} digits, the interpreter's limit"
        " on integer digits (PYTHONINTMAXSTRDIGITS sets it, 0 lifts it)"
    )


def json_line(data: Any) -> bytes:
    try:
        text = json_text(data)
    except ValueError as error:
        if is_digit_limit_error(error):
            raise ValueError(digit_limit_text("the result holds an integer of")) from None
        raise
    return text.encode() + b"\n"


def json_text(data: Any) -> str:
    # json.dumps sets up an encoder on every call, which costs more than the
    # evaluation; the common plain results need none.
    if type(data) is int:
        return int.__repr__(data)
    if type(data) is str:
        return encode_basestring_ascii(data)
    if type(data) is float:
        return float.__repr__(data)  # finite: to_json_form tags the others
    return json.dumps(data)


def result_line(result: Any, raw: bool) -> bytes:
    """With `raw`, a text is written as it is, unless it holds a line break:
    that one is written as JSON (quoted, escaped), so that every input line
    still gives exactly one output line."""
    if raw and type(result) is str and not any(mark in result for mark in LINE_BREAKS):
        return result.encode() + b"\n"
    return json_line(to_json_form(result))


def holds(result: Any) -> bool:
    """A result that -e counts as success: anything but False and None."""
    return result is not None and result is not False


def record_of_line(line: bytes) -> dict[str, Any]:
    # Decoded here rather than by json.loads, which first guesses among the
    # UTF encodings at a cost beside which the rest of the line is cheap.
    text = line.removesuffix(b"\n").removesuffix(b"\r").decode().removeprefix(BYTE_ORDER_MARK)
    try:
        record = json.loads(text)
    except ValueError as error:
        if is_digit_limit_error(error):
            raise ValueError(digit_limit_text("a number in the line has")) from None
        raise
    if not isinstance(record, dict):
        raise TypeError(f"a line must hold a JSON object, not {type(record).__name__}")
    return record


def names_of_record(line: bytes, record: dict[str, Any], compound: bool) -> dict[str, Any]:
    """The record's members that can be names: without `compound`, objects
    and arrays are left out, so that only an expression that uses one fails
    (NameNotDefined)."""
    if compound or b"[" not in line and line.count(b"{") == 1:
        return record  # the record's own brace is its only one: nothing to leave out
    return {name: value for name, value in record.items() if not isinstance(value, JSON_CONTAINERS)}


def evaluate_line(batch: Batch, evaluate: Evaluate, number: int, line: bytes) -> Outcome:
    """The outcome of one line, evaluated by `evaluate` (the batch's EXPR prepared)."""
    try:
        record = record_of_line(line)
        names = names_of_record(line, record, batch.language.compound)
        result = evaluate(batch.shared | names if batch.shared else names)
        return Outcome(written_for(batch, line, record, result), held=holds(result))
    except Exception as error:  # a failing line is reported, the run goes on
        report = f"line {number}: {error_text(error)}"
        if batch.mode is Mode.FILTER:
            return Outcome(None, report)
        return Outcome(json_line(failure_record(number, error)), report)


def written_for(batch: Batch, line: bytes, record: dict[str, Any], result: Any) -> bytes | None:
    try:
        match batch.mode:
            case Mode.RESULTS:
                return result_line(result, batch.raw)
            case Mode.FILTER:
                return (line if line.endswith(b"\n") else line + b"\n") if result else None
            case Mode.PUT:
                return json_line(record | {batch.field: to_json_form(result)})
    except RecursionError:
        raise RecursionError(RESULT_TOO_DEEP) from None


def failure_record(number: int, error: BaseException) -> dict[str, Any]:
    return {"$error": type(error).__name__, "message": str(error), "line": number}


# A worker process evaluates blocks of lines for the one batch it was
# started with, its EXPR prepared in the worker (an Evaluator's compiled
# Expression stays in the process that made it).
_worker_run: tuple[Batch, Evaluate] | None = None


def start_worker(batch: Batch) -> None:
    global _worker_run
    _worker_run = batch, prepared(batch.expr, batch.language)
    # Ctrl-C is the main process's to handle. A worker inherits the ignored
    # SIGINT when it starts; one the executor starts late may not.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def evaluate_block(first_number: int, block: bytes) -> tuple[bytes, list[str], bool]:
    """What to write for a block of whole lines, the reports of its failing
    lines, and whether its last line's result holds (Outcome.held)."""
    assert _worker_run is not None, "a worker evaluates only after start_worker"
    written = []
    reports = []
    held = False
    batch, evaluate = _worker_run
    for number, line in enumerate(lines_of_block(block), start=first_number):
        output, report, held = evaluate_line(batch, evaluate, number, line)
        if output is not None:
            written.append(output)
        if report is not None:
            reports.append(report)
    return b"".join(written), reports, held


def lines_of_block(block: bytes) -> list[bytes]:
    """The block's lines, split at line feeds only, as a file's lines are
    (a lone carriage return is white space inside a JSON line)."""
    lines = block.split(b"\n")
    if not lines[-1]:
        lines.pop()  # the block ends with a line feed, not with a line of its own
    return lines


def line_count(block: bytes) -> int:
    return block.count(b"\n") + (not block.endswith(b"\n"))
