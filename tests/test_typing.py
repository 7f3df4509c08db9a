"""The type stubs: mypy --strict and pyright's strict mode accept a caller's code,
catch misuse, and the stubs agree with the module that is imported."""

import json
import os
import site
import subprocess
import sys
from pathlib import Path

import pytest

import bron_simpleeval
from conftest import SOURCE_ROOT

pytest.importorskip("mypy")

TESTS = Path(__file__).resolve().parent
MISUSE = '''
from bron_simpleeval import NameNotDefined, FunctionNotDefined, fast_eval
fast_eval("x", {"x": [1]})
fast_eval(b"x", {})
fast_eval("x", {1: 2})
count: int = fast_eval("1", {})
try:
    fast_eval("f(x)", {})
except NameNotDefined as error:
    number: int = error.name
except FunctionNotDefined as error:
    print(error.name)
'''


def stub_search_path():
    """Where mypy finds the stubs of the imported package: nowhere extra when
    it is installed, beside it when it is staged with them, else in the
    source tree."""
    package = Path(bron_simpleeval.__file__).resolve().parent
    if (package / "__init__.pyi").is_file():
        installed = {Path(directory).resolve() for directory in site.getsitepackages()}
        return None if package.parent in installed else package.parent
    source = SOURCE_ROOT / "python"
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
    assert "misuse.py:10: error: Incompatible types in assignment" in report
    assert 'misuse.py:12: error: "FunctionNotDefined" has no attribute "name"' in report


def test_stubs_agree_with_the_module(mypy_env):
    status, report = run_mypy(mypy_env, "bron_simpleeval", tool="mypy.stubtest")
    assert status == 0, report


def run_pyright(tmp_path, target):
    """basedpyright in pyright's strict mode, resolving imports as the running
    interpreter does."""
    pytest.importorskip("basedpyright")
    config = {"typeCheckingMode": "strict"}
    search_path = stub_search_path()
    if search_path is not None:
        config["extraPaths"] = [str(search_path)]
    (tmp_path / "pyrightconfig.json").write_text(json.dumps(config))
    done = subprocess.run(
        [sys.executable, "-m", "basedpyright", "--project", str(tmp_path / "pyrightconfig.json"),
         "--pythonpath", sys.executable, str(target)],
        capture_output=True, text=True,
    )
    return done.returncode, done.stdout + done.stderr


def test_passes_pyright_strict(tmp_path):
    status, report = run_pyright(tmp_path, TESTS / "typing_example.py")
    assert status == 0, report


def test_pyright_catches_misuse(tmp_path):
    misuse = tmp_path / "misuse.py"
    misuse.write_text(MISUSE)
    status, report = run_pyright(tmp_path, misuse)
    assert status == 1, report
    assert 'misuse.py:10:19 - error: Type "str" is not assignable to declared type "int"' in report
    assert 'misuse.py:12:17 - error: Cannot access attribute "name" for class "FunctionNotDefined"' in report


@pytest.mark.parametrize(
    "name",
    ["InvalidExpression", "NameNotDefined", "FunctionNotDefined", "FeatureNotAvailable", "NumberTooHigh",
     "IterableTooLong"],
)
def test_error_classes_are_simpleevals_own(name):
    import simpleeval

    assert getattr(bron_simpleeval, name) is getattr(simpleeval, name)
    assert name in bron_simpleeval.__all__ and name in dir(bron_simpleeval)


def test_error_classes_are_imported_only_when_used():
    done = subprocess.run(
        [sys.executable, "-c", "import sys, bron_simpleeval; before = 'simpleeval' in sys.modules; "
         "bron_simpleeval.NumberTooHigh; print(before, 'simpleeval' in sys.modules)"],
        capture_output=True, text=True,
    )
    assert done.stdout.split() == ["False", "True"], done.stderr


def test_unknown_attributes_are_refused():
    with pytest.raises(AttributeError, match="module 'bron_simpleeval' has no attribute 'TypeNotSpecified'"):
        bron_simpleeval.TypeNotSpecified


def test_version_is_the_distributions():
    from importlib.metadata import version

    assert bron_simpleeval.__version__ == version("bron_simpleeval")
