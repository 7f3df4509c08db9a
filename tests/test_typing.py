"""The type stubs: mypy --strict accepts a caller's code, catches misuse, and the
stubs agree with the module that is imported."""

import os
import site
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


def stub_search_path():
    """Where mypy finds the stubs of the imported package: nowhere extra when
    it is installed, beside it when it is staged with them, else in the
    source tree."""
    package = Path(bron_simpleeval.__file__).resolve().parent
    if (package / "__init__.pyi").is_file():
        installed = {Path(directory).resolve() for directory in site.getsitepackages()}
        return None if package.parent in installed else package.parent
    source = TESTS.parent / "python"
    if (source / "bron_simpleeval" / "__init__.pyi").is_file():
        return source
    pytest.skip("no stubs beside the imported package nor in a source tree")


@pytest.fixture(scope="module")
def mypy_env(tmp_path_factory):
    env = dict(os.environ, MYPY_CACHE_DIR=str(tmp_path_factory.mktemp("mypy-cache")))
    search_path = stub_search_path()
    if search_path is not None:
        env["MYPYPATH"] = str(search_path)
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
