"""Big-integer work under an address-space limit ends with MemoryError or
its value, never with the process aborted by the integer library."""

import subprocess
import sys
import textwrap

import pytest

from conftest import under_address_sanitizer

pytestmark = pytest.mark.skipif(under_address_sanitizer(), reason="the sanitizer reserves its shadow memory")

# The child leaves itself `headroom` MiB of address space beyond what it has
# mapped after importing everything it needs, then evaluates.
CHILD = """
    import resource, sys
    import simpleeval
    from bron_simpleeval import fast_eval

    fast_eval("2 ** 200 * 3", {})
    with open("/proc/self/status") as status:
        mapped = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize"))
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (HEADROOM << 20), resource.RLIM_INFINITY))
    try:
        print(repr(fast_eval(EXPR, {"big": 3 ** 3000000})))
    except MemoryError:
        print("MemoryError")
"""

LARGEST_WORK = [
    ("4000000 ** 4000000 > 0", "True"),
    ("(3 ** 4000000) * (3 ** 4000000) > 0", "True"),
    ("(7 ** 4000000) // (3 ** 2000000) > 0", "True"),
    ("big * big > big", "True"),
    ("len(str(7 ** 110000))", "92961"),
    ("-(2 ** 4000000) < 0", "True"),
]


@pytest.mark.parametrize("headroom", [1, 5, 20, 60])
@pytest.mark.parametrize("expr, value", LARGEST_WORK)
def test_large_work_under_an_address_space_limit_never_aborts(expr, value, headroom):
    code = textwrap.dedent(CHILD).replace("HEADROOM", str(headroom)).replace("EXPR", repr(expr))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.strip() in (value, "MemoryError"), done.stdout + done.stderr[-2000:]
