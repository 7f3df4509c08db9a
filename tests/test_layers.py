"""The layer check that the build runs (tools/check_layers.py): a file may
include headers of its own layer and of the layers below it, and only
src/module may see Python."""

import subprocess
import sys
from pathlib import Path

import pytest

CHECKER = Path(__file__).resolve().parent.parent / "tools" / "check_layers.py"

pytestmark = pytest.mark.skipif(not CHECKER.exists(), reason="needs the source tree (not a wheel's tests)")


def check(root: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True)


@pytest.mark.parametrize(
    ("source", "line", "allowed"),
    [
        ("src/eval/walk.cpp", '#include "../syntax/arena.h"', True),
        ("src/syntax/lexer.cpp", '#include "../core/value.h"', True),
        ("src/module/names.cpp", "#include <Python.h>", True),
        ("src/module/names.cpp", '#include "../eval/walk.h"', True),
        ("fuzz/fuzz_eval.cpp", '#include "../src/eval/walk.h"', True),
        ("src/syntax/parser.cpp", '#include "../eval/builtins.h"', False),
        ("src/core/value.h", '#include "../syntax/expr.h"', False),
        ("src/eval/walk.cpp", '#include "../module/names.h"', False),
        ("src/core/value.cpp", "#include <Python.h>", False),
        ("src/eval/walk.cpp", '#include "Python.h"', False),
        ("fuzz/fuzz_eval.cpp", '#include "../src/module/names.h"', False),
        ("fuzz/fuzz_eval.cpp", "#include <Python.h>", False),
        ("tests/core/value_test.cpp", '#include "../../src/eval/walk.h"', True),
        ("tests/core/value_test.cpp", '#include "../../src/module/names.h"', False),
        ("tests/core/value_test.cpp", "#include <Python.h>", False),
    ],
)
def test_an_include_is_allowed_only_from_the_same_or_a_higher_layer(tmp_path, source, line, allowed):
    for header in ("src/core/value.h", "src/syntax/arena.h", "src/syntax/expr.h", "src/eval/walk.h",
                   "src/eval/builtins.h", "src/module/names.h"):
        (tmp_path / header).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / header).touch()
    (tmp_path / source).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / source).write_text(f"{line}\n")
    result = check(tmp_path)
    assert (result.returncode == 0) == allowed, result.stderr
    if not allowed:
        assert f"{source}:1" in result.stderr


def test_the_tree_keeps_its_layers():
    result = check(CHECKER.parent.parent)
    assert result.returncode == 0, result.stderr
