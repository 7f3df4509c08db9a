"""The public-API routes for dicts and ints, which the module takes when the
interpreter's private layouts do not check out at import: `names` read with
PyDict_Next, ints through bytes, dict displays built key by key. The
boundary's own tests run again in a child that asks for those routes."""

import os
import subprocess
import sys
from pathlib import Path

TESTS = Path(__file__).resolve().parent
# Every test file whose calls read names dicts, cross ints or build dict results.
BOUNDARY_FILES = [
    "test_boundary.py",
    "test_display_results.py",
    "test_evaluator.py",
    "test_hostile_names.py",
    "test_int_digits.py",
    "test_names_forms.py",
]


def test_the_portable_routes_pass_the_boundary_tests():
    run = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *[str(TESTS / name) for name in BOUNDARY_FILES]],
        env={**os.environ, "BRON_SIMPLEEVAL_PORTABLE": "1"},
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert run.returncode == 0, run.stdout[-4000:] + run.stderr[-2000:]
