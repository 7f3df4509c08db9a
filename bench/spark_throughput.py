"""Rows per second of examples/spark_rules.py on a local Spark session, beside
the same rows through the JSON Lines command line and through a Python loop
over simpleeval.simple_eval; then where a row's time goes.

Run from the repository root after tools/setup.sh:

    .venv/bin/python bench/spark_throughput.py [--rows N] [--master local[2]]

The table is a generated pricing rule's input (seven columns of ints,
floats, texts and booleans, every one a name), written once as Parquet for
Spark and once as JSON Lines for the command line. Each Spark job reads the
Parquet file and writes Parquet; a job is timed from its start to the end of
its write, after one warm-up job, and the best of --repeats is kept. The
breakdown runs three Spark jobs that differ in one step each (no Python; a
Python function that adds empty columns; the example), and the example's
per-batch steps in this process, one core, on the same table's batches.
"""

from __future__ import annotations

import argparse
import importlib.util
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable, Iterator
from pathlib import Path
from typing import Any

import pyarrow as pa
import pyarrow.parquet as pq
import simpleeval

from bron_simpleeval import fast_eval

ROOT = Path(__file__).resolve().parent.parent
EXAMPLE = ROOT / "examples" / "spark_rules.py"
EXPRESSION = "price * quantity * (1 - discount) if country == 'DE' and quantity >= 10 else price * quantity"
COUNTRIES = ["DE", "FR", "NL", "IT", "PL"]
BATCH_ROWS = 10_000  # spark.sql.execution.arrow.maxRecordsPerBatch's default


def load_example() -> Any:
    spec = importlib.util.spec_from_file_location("spark_rules", EXAMPLE)
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    sys.modules["spark_rules"] = module
    spec.loader.exec_module(module)
    return module


spark_rules = load_example()


def generated_table(rows: int) -> pa.Table:
    chance = random.Random(7)
    return pa.table(
        {
            "id": pa.array(range(rows), pa.int64()),
            "customer": pa.array([chance.randrange(10**9) for _ in range(rows)], pa.int64()),
            "price": pa.array([round(chance.uniform(1, 500), 2) for _ in range(rows)], pa.float64()),
            "quantity": pa.array([chance.randrange(1, 40) for _ in range(rows)], pa.int64()),
            "discount": pa.array([chance.choice([0.0, 0.05, 0.1, 0.2]) for _ in range(rows)], pa.float64()),
            "country": pa.array([chance.choice(COUNTRIES) for _ in range(rows)], pa.string()),
            "vip": pa.array([chance.random() < 0.1 for _ in range(rows)], pa.bool_()),
        }
    )


def write_json_lines(table: pa.Table, path: Path) -> None:
    with path.open("w") as out:
        for row in table.to_pylist():
            out.write(json.dumps(row) + "\n")


def best_seconds(run: Callable[[], object], repeats: int) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


# Spark


def start_spark(master: str) -> Any:
    from pyspark.sql import SparkSession

    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    spark = (
        SparkSession.builder.master(master)
        .appName("bron_simpleeval throughput")
        .config("spark.ui.enabled", "false")
        .config("spark.ui.showConsoleProgress", "false")
        .getOrCreate()
    )
    spark.sparkContext.setLogLevel("ERROR")
    return spark


def empty_columns(batches: Iterator[pa.RecordBatch], names: list[str]) -> Iterator[pa.RecordBatch]:
    """The Arrow round trip alone: each batch back with empty columns added."""
    for batch in batches:
        nulls = pa.nulls(batch.num_rows, pa.string())
        yield pa.RecordBatch.from_arrays(batch.columns + [nulls] * len(names), names=batch.schema.names + names)


def spark_jobs(spark: Any, source: Path) -> dict[str, Callable[[Any, str], None]]:
    from pyspark.sql import functions
    from pyspark.sql.types import StringType, StructField, StructType

    added = spark_rules.OutputColumns().names()
    nulls = [functions.lit(None).cast("string").alias(name) for name in added]
    schema = StructType(
        spark.read.parquet(str(source)).schema.fields + [StructField(name, StringType()) for name in added]
    )

    def no_python(_: Any, target: str) -> None:
        spark.read.parquet(str(source)).select("*", *nulls).write.parquet(target)

    def arrow_round_trip(_: Any, target: str) -> None:
        spark.read.parquet(str(source)).mapInArrow(lambda batches: empty_columns(batches, added), schema).write.parquet(target)

    def example(_: Any, target: str) -> None:
        arguments = spark_rules.parse_arguments([str(source), target, "--expr", EXPRESSION])
        spark_rules.run(spark, arguments)

    return {
        "read and write Parquet, no Python": no_python,
        "+ Arrow round trip to Python workers": arrow_round_trip,
        "+ evaluation (the example)": example,
    }


def time_spark_job(spark: Any, job: Callable[[Any, str], None], scratch: Path, repeats: int) -> float:
    counter = iter(range(1_000_000))

    def once() -> None:
        target = scratch / f"out{next(counter)}"
        job(spark, str(target))
        shutil.rmtree(target)

    once()  # warm-up: JIT, Python workers, imports
    return best_seconds(once, repeats)


# The command line and simpleeval


def command_line_seconds(source: Path, jobs: int, repeats: int) -> float:
    command = [sys.executable, "-m", "bron_simpleeval", EXPRESSION, "--jsonl", str(source)]
    if jobs > 1:
        command += ["--jobs", str(jobs)]

    def once() -> None:
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)

    return best_seconds(once, repeats)


def command_line_has_jobs() -> bool:
    shown = subprocess.run([sys.executable, "-m", "bron_simpleeval", "--help"], capture_output=True, text=True)
    return "--jobs" in shown.stdout


def simpleeval_loop_seconds(table: pa.Table) -> float:
    rows = table.to_pylist()
    start = time.perf_counter()
    for names in rows:
        simpleeval.simple_eval(EXPRESSION, names=names)
    return time.perf_counter() - start


# Where a batch's time goes, in this process


def per_batch_steps(batches: list[pa.RecordBatch]) -> dict[str, float]:
    """Seconds for all batches of each step, each step on its own."""
    rule = spark_rules.Rule(expr=EXPRESSION)
    output = spark_rules.OutputColumns()
    sink = pa.BufferOutputStream()
    with pa.ipc.new_stream(sink, batches[0].schema) as writer:
        for batch in batches:
            writer.write_batch(batch)
    stream = sink.getvalue()
    names_rows = [list(spark_rules.rows_of_names(batch, None)) for batch in batches]

    def arrow_stream() -> None:
        # What the worker does with each batch on the way in: read it from
        # the Arrow stream (the way out costs about the same).
        for _ in pa.ipc.open_stream(stream):
            pass

    def column_lists() -> None:
        for batch in batches:
            for field in batch.schema:
                spark_rules.column_values(batch.column(field.name))

    def names_dicts() -> None:
        for batch in batches:
            for _ in spark_rules.rows_of_names(batch, None):
                pass

    def fast_eval_calls() -> None:
        for rows in names_rows:
            for names in rows:
                fast_eval(EXPRESSION, names)

    def whole_batches() -> None:
        for batch in batches:
            spark_rules.evaluate_batch(batch, rule, output)

    steps = {
        "Arrow stream read": arrow_stream,
        "column lists (to_pylist)": column_lists,
        "names dicts, column lists included": names_dicts,
        "fast_eval calls alone": fast_eval_calls,
        "evaluate_batch, all of it": whole_batches,
    }
    return {name: best_seconds(step, 5) for name, step in steps.items()}


def rate(rows: int, seconds: float) -> str:
    return f"{rows / seconds:,.0f}"


def per_row(rows: int, seconds: float) -> str:
    return f"{seconds / rows * 1e9:,.0f} ns"


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=500_000)
    parser.add_argument("--master", default="local[2]")
    parser.add_argument("--repeats", type=int, default=3, help="timed runs of each Spark job and command line")
    parser.add_argument("--jobs", type=int, default=2, help="worker processes of the command line, if it has --jobs")
    return parser.parse_args()


def main() -> None:
    arguments = parse_arguments()
    rows = arguments.rows
    scratch = Path(tempfile.mkdtemp(prefix="spark_throughput_"))
    try:
        table = generated_table(rows)
        parquet = scratch / "rows.parquet"
        pq.write_table(table, parquet)
        json_lines = scratch / "rows.jsonl"
        write_json_lines(table, json_lines)

        print(f"{rows:,} rows; expression: {EXPRESSION}")
        print(f"load average at the start: {os.getloadavg()[0]:.1f}\n")
        print("| way | seconds | rows per second |\n|---|--:|--:|")
        started = time.perf_counter()
        spark = start_spark(arguments.master)
        print(f"| Spark session start ({arguments.master}), once | {time.perf_counter() - started:.1f} | |")
        spark_seconds = {
            name: time_spark_job(spark, job, scratch, arguments.repeats)
            for name, job in spark_jobs(spark, parquet).items()
        }
        for name, seconds in spark_seconds.items():
            print(f"| Spark {arguments.master}: {name} | {seconds:.2f} | {rate(rows, seconds)} |")
        spark.stop()

        jobs = arguments.jobs if command_line_has_jobs() else 1
        seconds = command_line_seconds(json_lines, jobs, arguments.repeats)
        print(f"| `python -m bron_simpleeval EXPR --jsonl FILE`, {jobs} process(es) | {seconds:.2f} | {rate(rows, seconds)} |")
        seconds = simpleeval_loop_seconds(table)
        print(f"| Python loop over `simpleeval.simple_eval`, 1 process | {seconds:.2f} | {rate(rows, seconds)} |")

        batches = table.to_batches(max_chunksize=BATCH_ROWS)
        print("\nOne worker's steps, in this process on one core:\n")
        print("| step | per row |\n|---|--:|")
        for name, seconds in per_batch_steps(batches).items():
            print(f"| {name} | {per_row(rows, seconds)} |")
        print(f"\nload average at the end: {os.getloadavg()[0]:.1f}")
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
