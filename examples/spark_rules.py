"""Evaluates rules over a table on Apache Spark with bron_simpleeval.

usage: python examples/spark_rules.py INPUT OUTPUT (--expr TEXT | --rule-column NAME) [options]
       spark-submit examples/spark_rules.py INPUT OUTPUT ...

Reads the table INPUT (Parquet, or JSON Lines when the path ends in .json
or .jsonl; --input-format says which), evaluates for every row either one
expression (--expr) or the text in the row's own rule column
(--rule-column), and writes OUTPUT as Parquet: every input column, then four
text columns (their names can be changed with the options):

  result         the result as JSON text, in the form that
                 `python -m bron_simpleeval --jsonl` writes: None, bool,
                 int, str, finite float and list as JSON itself, a dict
                 whose keys are str not beginning with $ as an object,
                 and tagged objects for the
                 rest ({"$tuple": [...]}, {"$set": [...]},
                 {"$dict": [[key, value], ...]}, {"$float": "inf"});
                 NULL when the row failed
  result_type    the result's Python type: bool, int, float, str,
                 NoneType, list, tuple, dict or set; NULL when the row failed
  error_class    the class name of the exception the row raised
                 (NameNotDefined, InvalidExpression, ..., TypeError);
                 NULL when the row succeeded
  error_message  str() of that exception; NULL when the row succeeded

A failing row is kept and marked; it never fails the job. A result
holding an integer past about 100,000 digits (the interpreter's limit on
decimal conversions, which the workers set to that) fails its row with
ValueError rather than spend seconds on its decimal text.

Why text: a rule may give any of nine types, and its integers are exact at
any size, past Spark's 64-bit LongType and 38-digit DecimalType. JSON text
keeps every result exactly; read it back with json.loads, or in Spark with
CAST(result AS DOUBLE), get_json_object or from_json, filtering on
result_type.

A row's names: each column whose values are None, bool, int, float or str,
that is, Arrow booleans, integers, floats, strings and nulls, plus decimals
of scale 0 (Spark's type for integers past 64 bits), read as exact ints.
With --compound, struct and list columns (Spark's StructType and
ArrayType) are names too, as dicts and lists, nested, when every value
inside is of the plain types above. Every other column (nested without
--compound, maps, dates, timestamps, binary, decimals with a fraction or
inside a nested column) is left out, and so is the rule column: a rule
that names one of them raises NameNotDefined. A SQL NULL is the name's
None. Only the columns whose name occurs in a rule's text are given to the
evaluation: the others could change no outcome, and would cost a
conversion each per row.

Rules are evaluated by fast_eval, or given --compound or --function by an
Evaluator, which also accepts subscripts (order['items'][0]) and chained
comparisons (18 <= age < 65). --function MODULE:NAME (repeatable) lets the
rules call MODULE's attribute NAME as NAME(...): the driver checks that it
names a callable, and every worker imports MODULE (so it must be installed
there, like bron_simpleeval). An exception the function raises fails its
row, as any other.

How it runs: mapInArrow hands each Python worker its rows as Arrow record
batches (spark.sql.execution.arrow.maxRecordsPerBatch rows, 10,000 by
default); each column a rule names becomes a Python list in one call per
batch, and the rows' names dicts are built from those lists, with no pandas
in between.
The parse cache (fast_eval's, or the Evaluator's, which the worker makes
for each task) belongs to the worker process, so a rule text is parsed once per worker
and reused across batches and, with Python worker reuse
(spark.python.worker.reuse, on by default), across tasks.

Run with plain python, the program starts its own Spark session (local[*]
unless --master says otherwise) whose Python workers run this interpreter,
unless PYSPARK_PYTHON names another. Under spark-submit, the master and the
workers' Python are spark-submit's; bron_simpleeval must be installed on
the workers (its wheel, or a shared virtual environment).

evaluate_batches is the function Spark runs: it and everything it calls
import nothing from pyspark, so they can be used and tested without Spark.
"""

from __future__ import annotations

import argparse
import importlib
import json
import math
import os
import sys
from collections.abc import Callable, Iterable, Iterator
from dataclasses import dataclass, field
from json.encoder import encode_basestring_ascii
from typing import TYPE_CHECKING, Any

import pyarrow as pa

from bron_simpleeval import Evaluator, fast_eval
from bron_simpleeval.json_form import to_json_form

if TYPE_CHECKING:
    from pyspark.sql import DataFrame, SparkSession

JSON_LINES_SUFFIXES = (".json", ".jsonl")
# As many digits as the language's longest text has characters; converting
# them takes milliseconds.
RESULT_DIGITS_LIMIT = 100_000


@dataclass(frozen=True)
class Rule:
    """One expression for every row, or the name of the column holding each
    row's; and what the rules may use beyond fast_eval's language, which
    takes an Evaluator to evaluate."""

    expr: str | None = None
    column: str | None = None
    compound: bool = False  # struct and list columns are names too
    functions: tuple[str, ...] = ()  # MODULE:NAME, called as NAME(...)

    def needs_evaluator(self) -> bool:
        return self.compound or bool(self.functions)


@dataclass(frozen=True)
class OutputColumns:
    result: str = "result"
    result_type: str = "result_type"
    error_class: str = "error_class"
    error_message: str = "error_message"

    def names(self) -> list[str]:
        return [self.result, self.result_type, self.error_class, self.error_message]


# Per row: what a Python worker runs, without Spark.


def is_exact_integer_decimal(arrow_type: pa.DataType) -> bool:
    return pa.types.is_decimal(arrow_type) and arrow_type.scale == 0


def is_plain_type(arrow_type: pa.DataType) -> bool:
    """Values that are None, bool, int, float or str in Python."""
    return (
        pa.types.is_boolean(arrow_type)
        or pa.types.is_integer(arrow_type)
        or pa.types.is_floating(arrow_type)
        or pa.types.is_string(arrow_type)
        or pa.types.is_large_string(arrow_type)
        or pa.types.is_string_view(arrow_type)
        or pa.types.is_null(arrow_type)
    )


def is_names_type(arrow_type: pa.DataType, compound: bool) -> bool:
    """A column whose values can be names: plain values, exact integer
    decimals (converted by column_values), and with `compound` nested ones."""
    return (
        is_plain_type(arrow_type)
        or is_exact_integer_decimal(arrow_type)
        or compound and is_nested_names_type(arrow_type)
    )


def is_nested_names_type(arrow_type: pa.DataType) -> bool:
    """A struct or list whose values, at every level, are plain values or
    such structs (dicts in Python) and lists. A decimal inside is left out
    with its column: its Python value is a Decimal, no name's value."""
    if is_list_type(arrow_type):
        return is_element_type(arrow_type.value_type)
    if pa.types.is_struct(arrow_type):
        return all(is_element_type(arrow_type.field(index).type) for index in range(arrow_type.num_fields))
    return False


def is_element_type(arrow_type: pa.DataType) -> bool:
    return is_plain_type(arrow_type) or is_nested_names_type(arrow_type)


def is_list_type(arrow_type: pa.DataType) -> bool:
    return (
        pa.types.is_list(arrow_type)
        or pa.types.is_large_list(arrow_type)
        or pa.types.is_fixed_size_list(arrow_type)
        or pa.types.is_list_view(arrow_type)
        or pa.types.is_large_list_view(arrow_type)
    )


def column_values(column: pa.Array) -> list[Any]:
    values = column.to_pylist()
    if is_exact_integer_decimal(column.type):
        # Decimal of scale 0 to int is exact at any precision.
        return [None if value is None else int(value) for value in values]
    return values


class NamesColumns:
    """A batch's columns that can be names, each turned into one Python
    list the first time a rule names it."""

    def __init__(self, batch: pa.RecordBatch, rule: Rule) -> None:
        self.batch = batch
        schema = batch.schema
        self.names = [
            name
            for name, arrow_type in zip(schema.names, schema.types)
            if name != rule.column and is_names_type(arrow_type, rule.compound)
        ]
        self.lists: dict[str, list[Any]] = {}

    def named_in(self, text: Any) -> list[tuple[str, list[Any]]]:
        """The columns whose name occurs in the text, with their values."""
        if not isinstance(text, str):
            return []
        return [(name, self.values(name)) for name in self.names if name in text]

    def values(self, name: str) -> list[Any]:
        if name not in self.lists:
            self.lists[name] = column_values(self.batch.column(name))
        return self.lists[name]


def rows_of_names(texts: Iterable[Any], columns: NamesColumns) -> Iterator[dict[str, Any]]:
    """Each row's names: the columns whose name occurs in the row's rule.

    A rule cannot name a column without writing the name, and no plain value
    fails to convert, so leaving the other columns out changes no outcome;
    it saves their conversion, which fast_eval does for every entry of
    names on every call, and on a wide table costs more than the rule."""
    used_by_text: dict[Any, list[tuple[str, list[Any]]]] = {}
    for row, text in enumerate(texts):
        used = used_by_text.get(text)
        if used is None:
            used = used_by_text[text] = columns.named_in(text)
        yield {name: values[row] for name, values in used}


def rule_texts(batch: pa.RecordBatch, rule: Rule) -> list[Any]:
    if rule.column is None:
        return [rule.expr] * batch.num_rows
    return batch.column(rule.column).to_pylist()


def result_json(value: Any) -> str:
    """The JSON text of a result, in the command line's --jsonl form."""
    # json.dumps sets up an encoder on every call, which costs more than the
    # evaluation; the plain results need none.
    kind = type(value)
    if kind is int:
        return int.__repr__(value)
    if kind is float and math.isfinite(value):
        return float.__repr__(value)
    if kind is str:
        return encode_basestring_ascii(value)
    if kind is bool:
        return "true" if value else "false"
    if value is None:
        return "null"
    return json.dumps(to_json_form(value))


@dataclass
class Outcomes:
    """One batch's results: text and type per row (None where the row
    failed), and the exceptions of the failed rows by row number."""

    texts: list[str | None] = field(default_factory=list)
    types: list[str | None] = field(default_factory=list)
    failures: dict[int, Exception] = field(default_factory=dict)


Evaluate = Callable[[Any, dict[str, Any]], Any]


def evaluate_rows(exprs: Iterable[Any], names_rows: Iterable[dict[str, Any]], evaluate: Evaluate) -> Outcomes:
    outcomes = Outcomes()
    texts, types, failures = outcomes.texts, outcomes.types, outcomes.failures
    for row, (expr, names) in enumerate(zip(exprs, names_rows)):
        try:
            value = evaluate(expr, names)
            text = result_json(value)
        except Exception as error:  # a failing row is marked, the job goes on
            failures[row] = error
            texts.append(None)
            types.append(None)
        else:
            texts.append(text)
            types.append(type(value).__name__)
    return outcomes


def error_columns(failures: dict[int, Exception], rows: int) -> list[pa.Array]:
    if not failures:
        return [pa.nulls(rows, pa.string())] * 2
    classes: list[str | None] = [None] * rows
    messages: list[str | None] = [None] * rows
    for row, error in failures.items():
        classes[row] = type(error).__name__
        messages[row] = str(error)
    return [pa.array(classes, pa.string()), pa.array(messages, pa.string())]


def imported_function(reference: str) -> Any:
    """The attribute NAME of MODULE, for MODULE:NAME."""
    module_name, _, name = reference.partition(":")
    return getattr(importlib.import_module(module_name), name)


def evaluation_of(rule: Rule) -> Evaluate:
    """fast_eval, or the evaluate of an Evaluator with the rule's functions,
    which imports them."""
    if not rule.needs_evaluator():
        return fast_eval
    return Evaluator({reference.partition(":")[2]: imported_function(reference) for reference in rule.functions}).evaluate


def evaluate_batch(batch: pa.RecordBatch, rule: Rule, output: OutputColumns, evaluate: Evaluate) -> pa.RecordBatch:
    """The batch with the four output columns added, one outcome per row."""
    exprs = rule_texts(batch, rule)
    outcomes = evaluate_rows(exprs, rows_of_names(exprs, NamesColumns(batch, rule)), evaluate)
    added = [
        pa.array(outcomes.texts, pa.string()),
        pa.array(outcomes.types, pa.string()),
        *error_columns(outcomes.failures, batch.num_rows),
    ]
    return pa.RecordBatch.from_arrays(batch.columns + added, names=batch.schema.names + output.names())


def evaluate_batches(
    batches: Iterable[pa.RecordBatch], rule: Rule, output: OutputColumns
) -> Iterator[pa.RecordBatch]:
    """What mapInArrow runs in each Python worker, batch by batch."""
    # The JSON text of a result must not stop at the interpreter's default
    # limit of 4,300 digits, but no limit at all would let one rule
    # (4000000 ** 4000000, 26 million digits) hold a worker for many seconds
    # of decimal conversion. The worker process is Spark's, running only this.
    sys.set_int_max_str_digits(RESULT_DIGITS_LIMIT)
    # Made here, once per task: run as a program, this file's functions
    # reach the workers by value, so no cache of this module's outlives it.
    evaluate = evaluation_of(rule)
    for batch in batches:
        yield evaluate_batch(batch, rule, output, evaluate)


# The Spark job.


def read_table(spark: SparkSession, path: str, input_format: str | None) -> DataFrame:
    if (input_format or guessed_format(path)) == "json":
        return spark.read.json(path)
    return spark.read.parquet(path)


def guessed_format(path: str) -> str:
    return "json" if path.rstrip("/").endswith(JSON_LINES_SUFFIXES) else "parquet"


def check_columns(table: DataFrame, rule: Rule, output: OutputColumns) -> None:
    taken = set(table.columns) & set(output.names())
    if taken:
        raise SystemExit(f"spark_rules: the input already has a column named {sorted(taken)[0]}")
    if rule.column is not None and rule.column not in table.columns:
        raise SystemExit(f"spark_rules: the input has no rule column {rule.column}")


def with_results(table: DataFrame, rule: Rule, output: OutputColumns) -> DataFrame:
    from pyspark.sql.types import StringType, StructField, StructType

    check_columns(table, rule, output)
    ship_this_file(table.sparkSession)
    added = [StructField(name, StringType(), nullable=True) for name in output.names()]
    schema = StructType(table.schema.fields + added)
    return table.mapInArrow(lambda batches: evaluate_batches(batches, rule, output), schema)


def run(spark: SparkSession, arguments: argparse.Namespace) -> None:
    rule = Rule(
        expr=arguments.expr,
        column=arguments.rule_column,
        compound=arguments.compound,
        functions=tuple(arguments.function),
    )
    output = OutputColumns(
        result=arguments.result_column,
        result_type=arguments.type_column,
        error_class=arguments.error_class_column,
        error_message=arguments.error_message_column,
    )
    table = read_table(spark, arguments.input, arguments.input_format)
    with_results(table, rule, output).write.parquet(arguments.output)


def ship_this_file(spark: SparkSession) -> None:
    """Imported as a module, the functions Spark runs are pickled by
    reference: the workers must be able to import this file too. (Run as a
    program, they are pickled by value.)"""
    if __name__ != "__main__":
        spark.sparkContext.addPyFile(__file__)


def start_session(master: str | None) -> SparkSession:
    from pyspark.sql import SparkSession

    builder = SparkSession.builder.appName("bron_simpleeval rules")
    if master is not None:
        builder = builder.master(master)
    if launched_by_us():
        # pyspark reads the workers' interpreter from here when it starts.
        os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    return builder.getOrCreate()


def launched_by_us() -> bool:
    # spark-submit starts the JVM first and hands the driver its gateway;
    # run with plain python, pyspark starts a local JVM for this process.
    return "PYSPARK_GATEWAY_PORT" not in os.environ


def function_reference(reference: str) -> str:
    """--function's check, on the driver: MODULE:NAME must name a callable."""
    module_name, colon, name = reference.partition(":")
    if not (colon and module_name and name.isidentifier()):
        raise argparse.ArgumentTypeError(f"expected MODULE:NAME, got {reference!r}")
    try:
        function = imported_function(reference)
    except Exception as error:  # whatever the module raises, the job cannot run
        raise argparse.ArgumentTypeError(f"{reference}: {type(error).__name__}: {error}") from None
    if not callable(function):
        raise argparse.ArgumentTypeError(f"{reference}: {module_name}.{name} is not callable")
    return reference


def parse_arguments(argv: list[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="Evaluates a rule for every row of a table on Spark with bron_simpleeval.",
    )
    parser.add_argument("input", help="the table: Parquet, or JSON Lines (.json, .jsonl)")
    parser.add_argument("output", help="where the Parquet output goes (must not exist)")
    rule = parser.add_mutually_exclusive_group(required=True)
    rule.add_argument("--expr", help="one expression for every row")
    rule.add_argument("--rule-column", metavar="NAME", help="the column holding each row's expression")
    parser.add_argument("--input-format", choices=["parquet", "json"], help="default: from the suffix")
    parser.add_argument(
        "--compound", action="store_true", help="struct and list columns are names (dicts and lists), nested"
    )
    parser.add_argument(
        "--function",
        metavar="MODULE:NAME",
        action="append",
        default=[],
        type=function_reference,
        help="a function the rules call as NAME(...); MODULE must be importable on the workers too (repeatable)",
    )
    parser.add_argument("--result-column", metavar="NAME", default="result")
    parser.add_argument("--type-column", metavar="NAME", default="result_type")
    parser.add_argument("--error-class-column", metavar="NAME", default="error_class")
    parser.add_argument("--error-message-column", metavar="NAME", default="error_message")
    parser.add_argument("--master", help="Spark master when run with plain python (default local[*])")
    return parser.parse_args(argv)


def main(argv: list[str] | None = None) -> None:
    arguments = parse_arguments(argv)
    spark = start_session(arguments.master)
    try:
        run(spark, arguments)
    finally:
        spark.stop()


if __name__ == "__main__":
    main()
