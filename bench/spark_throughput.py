"""Rows per second of examples/spark_rules.py on a local Spark session, beside
the same rows through the JSON Lines command line and through a Python loop
over simpleeval.simple_eval; then where a row's time goes.

Run from the repository root after tools/setup.sh:

    .venv/bin/python bench/spark_throughput.py [--rows N] [--master local[2]]

The table is a generated pricing rule's input (seven columns of ints,
floats, texts and booleans, every one a name), written once as Parquet for
Spark and once as JSON Lines for the command line. Four Spark jobs read the
Parquet file, each adding one step to the one before: nothing written (the
noop sink); an Arrow round trip through the Python workers that adds empty
columns; the example's evaluation; the example end to end, writing Parquet.
Each job runs once to warm up (JIT, Python workers, imports), then
--repeats times; the least wall time and the least CPU time are kept, the
CPU time of the JVM and of the processes below it (pyspark's daemon and
its Python workers) counted apart from /proc. The steps of one worker are
then timed in this process, on one core, on the same table's batches.
"""

from __future__ import annotations

import argparse
import importlib
import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable, Iterator
from dataclasses import dataclass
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
    # Imported by its own name from its own folder, so that Spark pickles
    # its functions by reference, as it would for any imported module.
    sys.path.insert(0, str(EXAMPLE.parent))
    return importlib.import_module("spark_rules")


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


# Spark


def start_spark(master: str) -> Any:
    from pyspark.sql import SparkSession

    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    spark = (
        SparkSession.builder.master(master)
        .appName("bron_simpleeval throughput")
        .config("spark.ui.enabled", "false")
        .config("spark.ui.showConsoleProgress", "false")
        .config("spark.driver.bindAddress", "127.0.0.1")  # nothing listens beyond this machine
        .config("spark.driver.host", "127.0.0.1")
        .getOrCreate()
    )
    spark.sparkContext.setLogLevel("ERROR")
    return spark


def empty_columns(batches: Iterator[pa.RecordBatch], names: list[str]) -> Iterator[pa.RecordBatch]:
    """The Arrow round trip alone: each batch back with empty columns added."""
    for batch in batches:
        nulls = pa.nulls(batch.num_rows, pa.string())
        yield pa.RecordBatch.from_arrays(batch.columns + [nulls] * len(names), names=batch.schema.names + names)


@dataclass
class Cost:
    """One way's best run: wall seconds, and CPU seconds of the JVM and of
    the Python processes that evaluated (Spark's workers, the command line
    and its workers, or this process)."""

    wall: float
    jvm_cpu: float = 0.0
    python_cpu: float = 0.0


def best_cost(run: Callable[[], Cost], repeats: int) -> Cost:
    costs = [run() for _ in range(repeats)]
    return Cost(
        wall=min(cost.wall for cost in costs),
        jvm_cpu=min(cost.jvm_cpu for cost in costs),
        python_cpu=min(cost.python_cpu for cost in costs),
    )


def process_table() -> dict[int, tuple[int, float]]:
    """Parent and CPU seconds (user and system) of every process."""
    ticks = os.sysconf("SC_CLK_TCK")
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            text = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue  # ended meanwhile
        fields = text[text.rindex(")") + 2 :].split()
        table[int(entry)] = (int(fields[1]), (int(fields[11]) + int(fields[12])) / ticks)
    return table


def jvm_and_workers_cpu(jvm: int) -> tuple[float, float]:
    """CPU seconds of the JVM, and of all processes below it (pyspark's
    daemon and its Python workers, which live on between tasks)."""
    table = process_table()
    below = {jvm}
    grew = True
    while grew:
        found = {pid for pid, (parent, _) in table.items() if parent in below} - below
        below |= found
        grew = bool(found)
    return table[jvm][1], sum(table[pid][1] for pid in below - {jvm})


def spark_jobs(spark: Any, source: Path) -> dict[str, Callable[[str], None]]:
    from pyspark.sql.types import StringType, StructField, StructType

    added = spark_rules.OutputColumns().names()
    schema = StructType(
        spark.read.parquet(str(source)).schema.fields + [StructField(name, StringType()) for name in added]
    )
    rule = spark_rules.Rule(expr=EXPRESSION)
    output = spark_rules.OutputColumns()

    def table() -> Any:
        return spark.read.parquet(str(source))

    def discarded(frame: Any) -> None:
        frame.write.format("noop").mode("overwrite").save()

    def read_only(_: str) -> None:
        discarded(table())

    def arrow_round_trip(_: str) -> None:
        discarded(table().mapInArrow(lambda batches: empty_columns(batches, added), schema))

    def evaluated(_: str) -> None:
        discarded(spark_rules.with_results(table(), rule, output))

    def example(target: str) -> None:
        spark_rules.run(spark, spark_rules.parse_arguments([str(source), target, "--expr", EXPRESSION]))

    return {
        "read the Parquet input, nothing written": read_only,
        "+ Arrow round trip to the Python workers, four empty columns back": arrow_round_trip,
        "+ evaluation (`evaluate_batches`)": evaluated,
        "+ Parquet output: the example end to end": example,
    }


def spark_cost(spark: Any, job: Callable[[str], None], scratch: Path, repeats: int) -> Cost:
    jvm = spark.sparkContext._jvm.java.lang.ProcessHandle.current().pid()
    counter = iter(range(1_000_000))

    def once() -> Cost:
        target = scratch / f"out{next(counter)}"
        jvm_before, workers_before = jvm_and_workers_cpu(jvm)
        start = time.perf_counter()
        job(str(target))
        wall = time.perf_counter() - start
        jvm_after, workers_after = jvm_and_workers_cpu(jvm)
        shutil.rmtree(target, ignore_errors=True)
        return Cost(wall, jvm_after - jvm_before, workers_after - workers_before)

    once()  # warm-up: JIT, Python workers, imports
    return best_cost(once, repeats)


# The command line and simpleeval


def command_line_cost(source: Path, jobs: int, repeats: int) -> Cost:
    command = [sys.executable, "-m", "bron_simpleeval", EXPRESSION, "--jsonl", str(source)]
    if jobs > 1:
        command += ["--jobs", str(jobs)]

    def once() -> Cost:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
        return Cost(wall, python_cpu=cpu)

    return best_cost(once, repeats)


def command_line_has_jobs() -> bool:
    shown = subprocess.run([sys.executable, "-m", "bron_simpleeval", "--help"], capture_output=True, text=True)
    return "--jobs" in shown.stdout


def simpleeval_loop_cost(table: pa.Table) -> Cost:
    rows = table.to_pylist()
    start, cpu_start = time.perf_counter(), time.process_time()
    for names in rows:
        simpleeval.simple_eval(EXPRESSION, names=names)
    return Cost(time.perf_counter() - start, python_cpu=time.process_time() - cpu_start)


# Where a batch's time goes, in this process


def per_batch_steps(batches: list[pa.RecordBatch]) -> dict[str, float]:
    """CPU seconds of this process for all batches, step by step."""
    rule = spark_rules.Rule(expr=EXPRESSION)
    output = spark_rules.OutputColumns()
    names_rows = [list(rows_of_names(batch)) for batch in batches]
    every_column_rows = [batch.to_pylist() for batch in batches]
    results = [[fast_eval(EXPRESSION, names) for names in rows] for rows in names_rows]
    outputs = [spark_rules.evaluate_batch(batch, rule, output, fast_eval) for batch in batches]

    def arrow_stream_in() -> None:
        # What the worker does with each batch it is sent: read it from an
        # Arrow stream (no copy).
        for _ in pa.ipc.open_stream(arrow_stream(batches)):
            pass

    def arrow_stream_out() -> None:
        arrow_stream(outputs)

    def column_lists() -> None:
        for batch in batches:
            columns = spark_rules.NamesColumns(batch, rule)
            columns.named_in(EXPRESSION)

    def names_dicts() -> None:
        for batch in batches:
            for _ in rows_of_names(batch):
                pass

    def fast_eval_calls() -> None:
        for rows in names_rows:
            for names in rows:
                fast_eval(EXPRESSION, names)

    def fast_eval_every_column() -> None:
        for rows in every_column_rows:
            for names in rows:
                fast_eval(EXPRESSION, names)

    def result_texts() -> None:
        for values in results:
            for value in values:
                spark_rules.result_json(value)

    def whole_batches() -> None:
        for batch in batches:
            spark_rules.evaluate_batch(batch, rule, output, fast_eval)

    steps = {
        "read the input batches from an Arrow stream": arrow_stream_in,
        "to_pylist of the columns the rule names": column_lists,
        "names dicts, to_pylist included": names_dicts,
        "fast_eval calls": fast_eval_calls,
        "(fast_eval calls given every column as names)": fast_eval_every_column,
        "JSON text of the results": result_texts,
        "evaluate_batch, all of the above and the loop": whole_batches,
        "write the output batches to an Arrow stream": arrow_stream_out,
    }
    return {name: best_cpu_seconds(step, 5) for name, step in steps.items()}


def rows_of_names(batch: pa.RecordBatch) -> Iterator[dict[str, Any]]:
    columns = spark_rules.NamesColumns(batch, spark_rules.Rule(expr=EXPRESSION))
    return spark_rules.rows_of_names([EXPRESSION] * batch.num_rows, columns)


def arrow_stream(batches: list[pa.RecordBatch]) -> pa.Buffer:
    sink = pa.BufferOutputStream()
    with pa.ipc.new_stream(sink, batches[0].schema) as writer:
        for batch in batches:
            writer.write_batch(batch)
    return sink.getvalue()


def best_cpu_seconds(run: Callable[[], object], repeats: int) -> float:
    # CPU time rather than wall time: on a shared machine it counts this
    # step's work and not the time it waited for a core.
    times = []
    for _ in range(repeats):
        start = time.process_time()
        run()
        times.append(time.process_time() - start)
    return min(times)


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


def cost_row(name: str, rows: int, cost: Cost) -> str:
    jvm = per_row(rows, cost.jvm_cpu) if cost.jvm_cpu else ""
    return f"| {name} | {cost.wall:.2f} | {rate(rows, cost.wall)} | {jvm} | {per_row(rows, cost.python_cpu)} |"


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
        print("| way | seconds | rows per second | JVM CPU per row | Python CPU per row |")
        print("|---|--:|--:|--:|--:|")
        started = time.perf_counter()
        spark = start_spark(arguments.master)
        print(f"| Spark session start ({arguments.master}), once | {time.perf_counter() - started:.1f} | | | |")
        for name, job in spark_jobs(spark, parquet).items():
            cost = spark_cost(spark, job, scratch, arguments.repeats)
            print(cost_row(f"Spark {arguments.master}: {name}", rows, cost))
        spark.stop()

        jobs = arguments.jobs if command_line_has_jobs() else 1
        cost = command_line_cost(json_lines, jobs, arguments.repeats)
        print(cost_row(f"`python -m bron_simpleeval EXPR --jsonl FILE`, {jobs} process(es)", rows, cost))
        print(cost_row("Python loop over `simpleeval.simple_eval`", rows, simpleeval_loop_cost(table)))

        batches = table.to_batches(max_chunksize=BATCH_ROWS)
        print("\nOne worker's steps, in this process on one core (CPU time):\n")
        print("| step | per row |\n|---|--:|")
        for name, seconds in per_batch_steps(batches).items():
            print(f"| {name} | {per_row(rows, seconds)} |")
        print(f"\nload average at the end: {os.getloadavg()[0]:.1f}")
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
