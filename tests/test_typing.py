"""The type stubs: mypy --strict accepts a caller's code, catches misuse, and the
stubs agree with the module that is imported."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import bron_simpleeval

pytest.importorskip("mypy")

TESTS = Path(__file__).resolve().parent
MISUSE = '''
from bron_simpleeval import fast_eval
fast_eval("x", {"x": [1]})
fast_eval(b"x", {})
fast_eval("x", {1: 2})
count: int = fast_eval("1", {})
'''


@pytest.fixture(scope="module")
def mypy_env(tmp_path_factory):
    """An installed package carries py.typed beside its stubs; a staged
    development build does not, and its stubs are read from the source tree."""
    env = dict(os.environ, MYPY_CACHE_DIR=str(tmp_path_factory.mktemp("mypy-cache")))
    if not (Path(bron_simpleeval.__file__).parent / "py.typed").is_file():
        source = TESTS.parent / "python"
        if not (source / "bron_simpleeval" / "__init__.pyi").is_file():
            pytest.skip("neither an installed typed package nor the source tree")
        env["MYPYPATH"] = str(source)
    return env


def run_mypy(env, *arguments, tool="mypy"):
    done = subprocess.run(
        [sys.executable, "-m", tool, *arguments], env=env, capture_output=True, text=True
    )
    return done.returncode, done.stdout + done.stderr


@pytest.mark.parametrize(
    "target", [[str(TESTS / "typing_example.py")], ["-p", "bron_simpleeval"]], ids=["example", "package"]
)
def test_passes_strict(mypy_env, target):
    status, report = run_mypy(mypy_env, "--strict", *target)
    assert status == 0, report


def test_misuse_is_caught(mypy_env, tmp_path):
    misuse = tmp_path / "misuse.py"
    misuse.write_text(MISUSE)
    status, report = run_mypy(mypy_env, "--strict", str(misuse))
    assert status == 1
    assert 'misuse.py:3: error: Value of type variable "_NameValue" of "fast_eval" cannot be "list[int]"' in report
    assert 'misuse.py:4: error: Argument 1 to "fast_eval" has incompatible type "bytes"; expected "str"' in report
    assert 'misuse.py:5: error: Dict entry 0 has incompatible type "int": "int"' in report
    assert "misuse.py:6: error: Incompatible types in assignment" in report


def test_stubs_agree_with_the_module(mypy_env):
    status, report = run_mypy(mypy_env, "bron_simpleeval", tool="mypy.stubtest")
    assert status == 0, report
