"""Fails (exit 1) when a C++ file includes a header of a higher layer, or a
Python header outside src/module. Run by the CMake build on every build.

    python3 tools/check_layers.py [ROOT]

The layers, lowest first: src/core, src/syntax, src/eval, src/module. A file
may include headers of its own layer and of the layers below it; the fuzzer
(fuzz/) and the C++ tests of the libraries (tests/core/) sit above eval,
beside the module, and see no Python either.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

LAYERS = ("src/core", "src/syntax", "src/eval", "src/module")
# The programs that link the eval library and nothing above it.
PROGRAMS = ("fuzz", "tests/core")
PYTHON_LAYER = "src/module"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
PYTHON_HEADERS = re.compile(r"(^|/)(Python\.h|py[A-Za-z_]*\.h|structmember\.h|frameobject\.h)$")


def layer_of(relative: str) -> str | None:
    for layer in LAYERS:
        if relative.startswith(layer + "/"):
            return layer
    for program in PROGRAMS:
        if relative.startswith(program + "/"):
            return program
    return None


def rank(layer: str) -> int:
    return LAYERS.index("src/eval") if layer in PROGRAMS else LAYERS.index(layer)


def faults_of(root: Path, source: Path) -> list[str]:
    relative = source.relative_to(root).as_posix()
    layer = layer_of(relative)
    faults = []
    text = source.read_text(encoding="utf-8")
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        quote, name = match.groups()
        where = f"{relative}:{line}"
        if PYTHON_HEADERS.search(name) and layer != PYTHON_LAYER:
            faults.append(f"{where}: includes {name}; only {PYTHON_LAYER} may see Python")
            continue
        if quote != '"':
            continue
        target = (source.parent / name).resolve()
        try:
            target_relative = target.relative_to(root.resolve()).as_posix()
        except ValueError:
            continue
        target_layer = layer_of(target_relative)
        if target_layer is None or target_layer in PROGRAMS:
            continue
        if target_layer == PYTHON_LAYER and layer != PYTHON_LAYER:
            faults.append(f"{where}: includes {target_relative}; only {PYTHON_LAYER} may see Python")
        elif rank(target_layer) > rank(layer):
            faults.append(f"{where}: includes {target_relative}, a header of a higher layer than {layer}")
    return faults


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    sources = sorted(
        path
        for directory in (*LAYERS, *PROGRAMS)
        for path in (root / directory).rglob("*")
        if path.suffix in {".h", ".cpp"}
    )
    faults = [fault for source in sources for fault in faults_of(root, source)]
    for fault in faults:
        print(f"layer check: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
