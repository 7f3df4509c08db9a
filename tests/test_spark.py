"""The Spark example (examples/spark_rules.py): its per-batch function on Arrow
batches without Spark, then the whole program on a local Spark session over
a generated table, every row checked against fast_eval called in a plain
loop on the same rows."""

import decimal
import importlib
import json
import math
import os
import random
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import same_value
from bron_simpleeval import fast_eval

pa = pytest.importorskip("pyarrow", reason="the Spark example needs the spark extra: pip install .[spark]")
pq = pytest.importorskip("pyarrow.parquet")

EXAMPLE = Path(__file__).resolve().parent.parent / "examples" / "spark_rules.py"
if not EXAMPLE.is_file():
    pytest.skip(f"{EXAMPLE} is not beside the tests", allow_module_level=True)

PLAIN_TYPES = (type(None), bool, int, float, str)
ROWS = 100_000
JSON_LINES_ROWS = 5_000


def load_example():
    # Imported by its own name from its own folder, so that Spark pickles
    # its functions by reference, as it would for any imported module.
    sys.path.insert(0, str(EXAMPLE.parent))
    return importlib.import_module("spark_rules")


spark_rules = load_example()


@pytest.fixture
def digits_unlimited():
    """The example lifts the int/str digit limit in its worker; decoding its
    results here needs the same, and the test process gets its own back."""
    limit = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    yield
    sys.set_int_max_str_digits(limit)


# Reference: fast_eval in a plain loop, and the example's results read back


def reference_names(row, leave_out=()):
    return {key: value for key, value in row.items() if key not in leave_out and isinstance(value, PLAIN_TYPES)}


def reference_outcome(expr, names, evaluate=fast_eval):
    try:
        value = evaluate(expr, names)
    except Exception as error:
        return ("error", type(error).__name__, str(error))
    return ("value", value)


def from_json_form(data):
    """The command line's JSON form back to Python values."""
    if isinstance(data, list):
        return [from_json_form(element) for element in data]
    if not isinstance(data, dict):
        return data
    if "$tuple" in data:
        return tuple(from_json_form(element) for element in data["$tuple"])
    if "$set" in data:
        return {from_json_form(element) for element in data["$set"]}
    if "$dict" in data:
        return {from_json_form(key): from_json_form(value) for key, value in data["$dict"]}
    if "$float" in data:
        return float(data["$float"])
    return {key: from_json_form(value) for key, value in data.items()}


def output_outcome(row):
    if row["error_class"] is not None:
        assert row["result"] is None and row["result_type"] is None, row
        return ("error", row["error_class"], row["error_message"])
    assert row["error_message"] is None, row
    value = from_json_form(json.loads(row["result"]))
    assert row["result_type"] == type(value).__name__, row
    return ("value", value)


def same_outcome(actual, expected):
    if actual[0] != expected[0]:
        return False
    if actual[0] == "error":
        return actual == expected
    return same_value(actual[1], expected[1])


def mismatches(output_rows, expressions, names_rows, evaluate=fast_eval):
    found = []
    for row, expr, names in zip(output_rows, expressions, names_rows, strict=True):
        expected = reference_outcome(expr, names, evaluate)
        actual = output_outcome(row)
        if not same_outcome(actual, expected):
            found.append((expr, names, actual, expected))
    return found


# The per-batch function, without Spark

OUTPUT = spark_rules.OutputColumns()


def evaluate(columns, rule):
    batch = pa.RecordBatch.from_pydict(columns)
    (result,) = spark_rules.evaluate_batches([batch], rule, OUTPUT)
    assert result.schema.names == batch.schema.names + OUTPUT.names()
    assert result.columns[: batch.num_columns] == batch.columns
    return result.to_pylist()


@pytest.mark.parametrize(
    "column, expected",
    [
        (pa.array([True], pa.bool_()), True),
        (pa.array([-5], pa.int8()), -5),
        (pa.array([2**64 - 1], pa.uint64()), 2**64 - 1),
        (pa.array([-(2**63)], pa.int64()), -(2**63)),
        (pa.array([0.1], pa.float32()), float(pa.array([0.1], pa.float32())[0].as_py())),
        (pa.array([-0.0], pa.float64()), -0.0),
        (pa.array(["héllo"], pa.string()), "héllo"),
        (pa.array(["x"], pa.large_string()), "x"),
        (pa.array([None], pa.null()), None),
        (pa.array([None], pa.int64()), None),
        (pa.array([decimal.Decimal(10**38 - 1)], pa.decimal128(38, 0)), 10**38 - 1),
        (pa.array([decimal.Decimal(-(10**60))], pa.decimal256(76, 0)), -(10**60)),
        (pa.array([decimal.Decimal("1.25")], pa.decimal128(10, 2)), None),
        (pa.array([[1, 2]], pa.list_(pa.int64())), None),
        (pa.array([{"a": 1}], pa.struct([("a", pa.int64())])), None),
        (pa.array([b"x"], pa.binary()), None),
        (pa.array([0], pa.date32()), None),
        (pa.array([0], pa.timestamp("us")), None),
    ],
    ids=lambda item: str(item.type) if isinstance(item, pa.Array) else None,
)
def test_names_are_the_columns_of_plain_values(column, expected):
    (row,) = evaluate({"v": column}, spark_rules.Rule(expr="v"))
    if expected is None and not column.null_count:
        assert (row["error_class"], row["error_message"]) == ("NameNotDefined", "'v' is not defined for expression 'v'")
        return
    assert row["error_class"] is None, row
    assert same_value(from_json_form(json.loads(row["result"])), expected)


@pytest.mark.parametrize(
    "expr, text, type_name",
    [
        ("None", "null", "NoneType"),
        ("1 < 2", "true", "bool"),
        ("2 ** 64", str(2**64), "int"),
        ("0.1 + 0.2", "0.30000000000000004", "float"),
        ("-0.0", "-0.0", "float"),
        ("float('-inf')", '{"$float": "-inf"}', "float"),
        ("'é\"'", '"\\u00e9\\""', "str"),
        ("[1, (2, 3)]", '[1, {"$tuple": [2, 3]}]', "list"),
        ("{'a': {2}}", '{"a": {"$set": [2]}}', "dict"),
        ("{'$a': 1, 2: 3}", '{"$dict": [["$a", 1], [2, 3]]}', "dict"),
    ],
)
def test_results_are_json_text_with_their_type(expr, text, type_name):
    (row,) = evaluate({"id": [1]}, spark_rules.Rule(expr=expr))
    assert (row["result"], row["result_type"], row["error_class"]) == (text, type_name, None)


def test_integers_keep_every_digit_up_to_the_result_limit(digits_unlimited):
    # The worker sets its own limit: the test process's default is back in
    # force while the batch is evaluated.
    sys.set_int_max_str_digits(4300)
    rows = evaluate({"x": [3]}, spark_rules.Rule(expr="2 ** 20000 + x"))
    rows += evaluate({"x": [1]}, spark_rules.Rule(expr="10 ** 99999 + x"))
    assert [int(row["result"]) for row in rows] == [2**20000 + 3, 10**99999 + 1]


@pytest.mark.parametrize("expr", ["10 ** 200000", "[1, 10 ** 200000]", "4000000 ** 4000000"])
def test_integers_past_the_result_limit_fail_their_row(expr, digits_unlimited):
    (row,) = evaluate({"id": [1]}, spark_rules.Rule(expr=expr))
    assert (row["result"], row["error_class"]) == (None, "ValueError")
    assert "limit (100000 digits)" in row["error_message"]


def test_failing_rows_are_kept_and_marked():
    rows = evaluate(
        {"rule": ["x + 1", "x / 0", None, "y", "{[x]: 1}", "x ** 5000000", "x +"], "x": [1] * 7},
        spark_rules.Rule(column="rule"),
    )
    outcomes = [(row["result"], row["error_class"]) for row in rows]
    assert outcomes == [
        ("2", None),
        (None, "InvalidExpression"),
        (None, "TypeError"),
        (None, "NameNotDefined"),
        (None, "TypeError"),
        (None, "NumberTooHigh"),
        (None, "InvalidExpression"),
    ]
    assert rows[1]["error_message"] == "Sorry, I don't want to evaluate 1 / 0"


def test_the_rule_column_is_not_a_name():
    (row,) = evaluate({"rule": ["rule"]}, spark_rules.Rule(column="rule"))
    assert row["error_class"] == "NameNotDefined"


def test_a_row_gets_only_the_columns_its_rule_names():
    batch = pa.RecordBatch.from_pydict({"a": [1, 2, 3], "ab": ["x", "y", "z"], "c": [0.5, 1.5, 2.5]})
    texts = ["a + 1", "ab * 2 + c", None]
    rows = list(spark_rules.rows_of_names(texts, spark_rules.NamesColumns(batch, spark_rules.Rule())))
    assert rows == [{"a": 1}, {"a": 2, "ab": "y", "c": 1.5}, {}]


def test_an_empty_batch_gives_empty_columns():
    batch = pa.RecordBatch.from_pydict({"x": pa.array([], pa.int64())})
    (result,) = spark_rules.evaluate_batches([batch], spark_rules.Rule(expr="x"), OUTPUT)
    assert result.num_rows == 0 and result.schema.names == ["x", *OUTPUT.names()]


# --compound and --function: an Evaluator's language

NESTED = pa.struct([("a", pa.list_(pa.int64())), ("b", pa.struct([("c", pa.string())]))])


@pytest.mark.parametrize(
    "column, expected",
    [
        (pa.array([[1, None]], pa.list_(pa.int64())), [1, None]),
        (pa.array([["a"]], pa.large_list(pa.string())), ["a"]),
        (pa.array([[1.5, 2.5]], pa.list_(pa.float64(), 2)), [1.5, 2.5]),
        (pa.array([[[True], []]], pa.list_(pa.list_(pa.bool_()))), [[True], []]),
        (pa.array([{"a": [1], "b": {"c": "x"}}], NESTED), {"a": [1], "b": {"c": "x"}}),
        (pa.array([[{"a": [], "b": None}]], pa.list_(NESTED)), [{"a": [], "b": None}]),
        (pa.array([None], NESTED), None),
        (pa.array([5], pa.int64()), 5),  # plain columns as before
        (pa.array([decimal.Decimal(10**30)], pa.decimal128(38, 0)), 10**30),
        (pa.array([[decimal.Decimal(1)]], pa.list_(pa.decimal128(38, 0))), "left out"),  # a Decimal inside
        (pa.array([{"d": 0}], pa.struct([("d", pa.date32())])), "left out"),
        (pa.array([[("k", 1)]], pa.map_(pa.string(), pa.int64())), "left out"),
    ],
    ids=lambda item: str(item.type) if isinstance(item, pa.Array) else None,
)
def test_compound_names_are_struct_and_list_columns(column, expected):
    (row,) = evaluate({"v": column}, spark_rules.Rule(expr="v", compound=True))
    if expected == "left out":
        assert (row["error_class"], row["error_message"]) == ("NameNotDefined", "'v' is not defined for expression 'v'")
        return
    assert row["error_class"] is None, row
    assert same_value(from_json_form(json.loads(row["result"])), expected)


@pytest.mark.parametrize(
    "rule, outcome",
    [
        (spark_rules.Rule(expr="o['a'][-1] + o['n']", compound=True), ("value", 4)),
        (spark_rules.Rule(expr="o['b']['c'] * 2", compound=True), ("value", "xx")),
        (spark_rules.Rule(expr="1 <= o['n'] < 2 == o['n'] + 1", compound=True), ("value", True)),
        (spark_rules.Rule(expr="o['z']", compound=True), ("error", "KeyError", "'z'")),
        (spark_rules.Rule(expr="o['a'][5]", compound=True), ("error", "IndexError", "list index out of range")),
        (spark_rules.Rule(expr="o", functions=("math:floor",)), ("error", "NameNotDefined",
                                                                 "'o' is not defined for expression 'o'")),
        (spark_rules.Rule(expr="floor(x) + hypot(3, 4)", functions=("math:floor", "math:hypot")), ("value", 7.0)),
        (spark_rules.Rule(expr="sqrt(-x)", functions=("math:sqrt",)), ("error", "ValueError", "math domain error")),
        (spark_rules.Rule(expr="floor(x) < 2.6 < ceil(x)", functions=("math:floor", "math:ceil")), ("value", True)),
        (spark_rules.Rule(expr="ceil(x)", functions=("math:floor",)),
         ("error", "FunctionNotDefined", "Function 'ceil' not defined, for expression 'ceil(x)'.")),
    ],
)
def test_rules_in_an_evaluators_language(rule, outcome):
    columns = {
        "o": pa.array([{"a": [1, 3], "b": {"c": "x"}, "n": 1}]),
        "x": pa.array([2.5]),
    }
    (row,) = evaluate(columns, rule)
    assert same_outcome(output_outcome(row), outcome), row


@pytest.mark.parametrize(
    "reference, complaint",
    [
        ("math", "expected MODULE:NAME, got 'math'"),
        ("math:", "expected MODULE:NAME, got 'math:'"),
        ("math:nope", "math:nope: AttributeError: module 'math' has no attribute 'nope'"),
        ("no_such_module:f", "no_such_module:f: ModuleNotFoundError: No module named 'no_such_module'"),
        ("math:pi", "math:pi: math.pi is not callable"),
    ],
)
def test_a_function_that_names_no_callable_is_refused_on_the_driver(reference, complaint, capsys):
    with pytest.raises(SystemExit) as exit:
        spark_rules.parse_arguments(["in", "out", "--expr", "x", "--function", reference])
    assert exit.value.code == 2
    assert capsys.readouterr().err.endswith(f"error: argument --function: {complaint}\n")


# The generated table

RULES = [
    "i + 1",
    "i * i * i",
    "big * big + i",
    "2 ** 100 + big",
    "2 ** 20000 + i if i == 0 else i",
    "f / 2",
    "round(f, 2)",
    "s + '!'",
    "len(s)",
    "str(big) + s",
    "flag and i > 0",
    "i if flag else f",
    "max(i, f)",
    "[i, s, flag]",
    "(i, f)",
    "{s: i}",
    "{i, big}",
    "{'$k': i}",
    "int(s)",
    "i // (i % 7)",
    "f % 0",
    "no_such_name + i",
    "tags",
    "price * 2",
    "i ** 5000000",
    "big << 100000",
    "i +",
    "(i",
    "s.upper()",
    "s[0]",
    "lambda: 1",
    "foo(i)",
    "s * 100000",
    "{[i]: 1}",
    "",
    None,
]
EXPRESSION = "(i * big + len(s)) // (i % 5) if flag else f * 2"
SPECIAL_INTS = [0, 1, -1, 2**31, 2**63 - 1, -(2**63), 2**62 + 12345]
SPECIAL_FLOATS = [0.0, -0.0, 1.5, 1e308, 5e-324, math.inf, -math.inf, math.nan]
TEXTS = ["", "abc", "héllo ✓", "12", "-7", "x" * 300, "\u4e2d\u6587"]


def generated_rows(count, seed=12):
    chance = random.Random(seed)

    def sometimes_none(value):
        return None if chance.random() < 0.05 else value

    def integer():
        if chance.random() < 0.2:
            return chance.choice(SPECIAL_INTS)
        return chance.randrange(-1000, 1000)

    rows = []
    for index in range(count):
        rows.append(
            {
                "id": index,
                "i": sometimes_none(integer()),
                "big": sometimes_none(chance.randrange(-(10**38) + 1, 10**38)),
                "f": sometimes_none(chance.choice(SPECIAL_FLOATS) if chance.random() < 0.2 else chance.uniform(-1e6, 1e6)),
                "s": sometimes_none(chance.choice(TEXTS)),
                "flag": sometimes_none(chance.random() < 0.5),
                "tags": [chance.randrange(100) for _ in range(chance.randrange(3))],
                "price": decimal.Decimal(chance.randrange(100_000)).scaleb(-2),
                "rule": chance.choice(RULES),
            }
        )
    return rows


TABLE_SCHEMA = pa.schema(
    [
        ("id", pa.int64()),
        ("i", pa.int64()),
        ("big", pa.decimal128(38, 0)),
        ("f", pa.float64()),
        ("s", pa.string()),
        ("flag", pa.bool_()),
        ("tags", pa.list_(pa.int64())),
        ("price", pa.decimal128(10, 2)),
        ("rule", pa.string()),
    ]
)


@pytest.fixture(scope="module")
def table_rows():
    return generated_rows(ROWS)


@pytest.fixture(scope="module")
def parquet_table(table_rows, tmp_path_factory):
    path = tmp_path_factory.mktemp("spark_input") / "rows.parquet"
    pq.write_table(pa.Table.from_pylist(table_rows, schema=TABLE_SCHEMA), path)
    return path


@pytest.fixture(scope="module")
def spark():
    pyspark_sql = pytest.importorskip("pyspark.sql", reason="the Spark tests need the spark extra: pip install .[spark]")
    previous = os.environ.get("PYSPARK_PYTHON")
    os.environ["PYSPARK_PYTHON"] = sys.executable  # the workers import this interpreter's packages
    session = (
        pyspark_sql.SparkSession.builder.master("local[2]")
        .appName("bron_simpleeval tests")
        .config("spark.ui.enabled", "false")
        .config("spark.ui.showConsoleProgress", "false")
        .config("spark.driver.bindAddress", "127.0.0.1")  # nothing listens beyond this machine
        .config("spark.driver.host", "127.0.0.1")
        .getOrCreate()
    )
    session.sparkContext.setLogLevel("ERROR")
    yield session
    session.stop()
    if previous is None:
        del os.environ["PYSPARK_PYTHON"]
    else:
        os.environ["PYSPARK_PYTHON"] = previous


def run_example(spark, *arguments):
    spark_rules.run(spark, spark_rules.parse_arguments([str(argument) for argument in arguments]))
    return pq.read_table(arguments[1]).sort_by("id").to_pylist()


def assert_matches_reference(output_rows, expressions, names_rows, evaluate=fast_eval):
    assert len(output_rows) == len(names_rows)
    found = mismatches(output_rows, expressions, names_rows, evaluate)
    assert not found, f"{len(found)} rows differ from the reference, first: {found[:3]}"


def outcome_classes(output_rows):
    return {row["error_class"] or row["result_type"] for row in output_rows}


@pytest.mark.spark
def test_rule_column_over_a_table(spark, table_rows, parquet_table, tmp_path, digits_unlimited):
    output_rows = run_example(spark, parquet_table, tmp_path / "out", "--rule-column", "rule")
    expressions = [row["rule"] for row in table_rows]
    assert_matches_reference(output_rows, expressions, [reference_names(row, {"rule"}) for row in table_rows])
    # The table reaches every kind of outcome.
    assert outcome_classes(output_rows) >= {
        "NameNotDefined",
        "FunctionNotDefined",
        "FeatureNotAvailable",
        "NumberTooHigh",
        "IterableTooLong",
        "InvalidExpression",
        "TypeError",
        *("bool", "int", "float", "str", "NoneType", "list", "tuple", "dict", "set"),
    }


@pytest.mark.spark
def test_one_expression_over_a_table(spark, table_rows, parquet_table, tmp_path, digits_unlimited):
    output_rows = run_example(
        spark, parquet_table, tmp_path / "out", "--expr", EXPRESSION, "--result-column", "value"
    )
    # The renamed column, read back under the name the reference reads.
    output_rows = [row | {"result": row.pop("value")} for row in output_rows]
    names_rows = [reference_names(row) for row in table_rows]
    assert_matches_reference(output_rows, [EXPRESSION] * len(names_rows), names_rows)
    assert {"InvalidExpression", "int", "float"} <= outcome_classes(output_rows)


@pytest.mark.spark
def test_json_lines_input(spark, table_rows, tmp_path, digits_unlimited):
    # JSON has no NaN or infinities; Spark reads its numbers as longs,
    # decimals of scale 0 past 64 bits, and doubles.
    rows = [
        {key: value for key, value in row.items() if key != "price"}
        | {"f": row["f"] if row["f"] is None or math.isfinite(row["f"]) else None}
        for row in table_rows[:JSON_LINES_ROWS]
    ]
    source = tmp_path / "rows.jsonl"
    source.write_text("".join(json.dumps(row) + "\n" for row in rows))
    output_rows = run_example(spark, source, tmp_path / "out", "--rule-column", "rule")
    assert_matches_reference(output_rows, [row["rule"] for row in rows], [reference_names(row, {"rule"}) for row in rows])


NESTED_RULES = [
    "order['items'][0]['price'] * n",
    "capwords(order['status'])",
    "'vip' in tags and tags[-1]",
    "1 <= n < 3 != n + 1",
    "floor(order['items'][-1]['price'])",
    "order",
    "tags[n]",
    "order['nope']",
    "lower(n)",
]
NESTED_SCHEMA = pa.schema(
    [
        ("id", pa.int64()),
        ("order", pa.struct([
            ("items", pa.list_(pa.struct([("price", pa.float64()), ("sku", pa.string())]))),
            ("status", pa.string()),
        ])),
        ("tags", pa.list_(pa.string())),
        ("n", pa.int64()),
        ("rule", pa.string()),
    ]
)


def nested_rows(count, seed=5):
    chance = random.Random(seed)

    def item():
        return {"price": chance.choice([0.5, 2.0, 19.99, -3.25]), "sku": chance.choice(["a1", "b2"])}

    return [
        {
            "id": index,
            "order": {
                "items": [item() for _ in range(chance.randrange(3))],
                "status": chance.choice(["paid in full", "open", None]),
            },
            "tags": chance.sample(["new", "vip", "late"], chance.randrange(4)),
            "n": chance.randrange(4),
            "rule": chance.choice(NESTED_RULES),
        }
        for index in range(count)
    ]


@pytest.mark.spark
def test_compound_columns_and_functions_over_a_table(spark, tmp_path):
    import string

    from bron_simpleeval import Evaluator

    rows = nested_rows(JSON_LINES_ROWS)
    source = tmp_path / "nested.parquet"
    pq.write_table(pa.Table.from_pylist(rows, schema=NESTED_SCHEMA), source)
    output_rows = run_example(spark, source, tmp_path / "out", "--rule-column", "rule", "--compound",
                              "--function", "string:capwords", "--function", "math:floor")
    reference = Evaluator({"capwords": string.capwords, "floor": math.floor})
    names_rows = [{key: value for key, value in row.items() if key != "rule"} for row in rows]
    assert_matches_reference(output_rows, [row["rule"] for row in rows], names_rows, reference.evaluate)
    assert outcome_classes(output_rows) >= {
        "IndexError", "KeyError", "AttributeError", "FunctionNotDefined", "float", "str", "bool", "dict"}


def test_the_workers_function_runs_where_the_example_cannot_be_imported():
    # Run as a program, the example's functions reach Spark's workers by
    # value, where nothing of its module (a cache, a helper) exists but
    # what they carry. Here they travel so to a process without the example.
    cloudpickle = pytest.importorskip("pyspark.cloudpickle")
    rule = spark_rules.Rule(expr="capwords(o['s'])", compound=True, functions=("string:capwords",))
    batch = pa.RecordBatch.from_pydict({"o": pa.array([{"s": "a b"}])})
    cloudpickle.register_pickle_by_value(spark_rules)
    try:
        payload = cloudpickle.dumps((spark_rules.evaluate_batches, [batch], rule, OUTPUT))
    finally:
        cloudpickle.unregister_pickle_by_value(spark_rules)
    worker = (
        "import pickle, sys\n"
        "function, batches, rule, output = pickle.loads(sys.stdin.buffer.read())\n"
        "(result,) = function(batches, rule, output)\n"
        "print(result.column('result')[0].as_py())\n"
    )
    done = subprocess.run([sys.executable, "-c", worker], input=payload, capture_output=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, b'"A B"\n', b"")
