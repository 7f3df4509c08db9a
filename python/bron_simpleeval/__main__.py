"""Command line: python -m bron_simpleeval EXPR [NAME=VALUE ...]

Each VALUE is read as a Python literal of None, bool, int, float or str, and
is otherwise taken as a plain string. Prints the result's repr, or the
exception's class and message on standard error with exit status 1.
"""

import ast
import sys

from . import fast_eval

LITERAL_TYPES = (type(None), bool, int, float, str)


def parse_value(text):
    try:
        value = ast.literal_eval(text)
    except (ValueError, SyntaxError, MemoryError, RecursionError):
        return text
    return value if isinstance(value, LITERAL_TYPES) else text


def parse_assignment(argument):
    name, separator, value = argument.partition("=")
    if not separator or not name:
        raise SystemExit(f"expected NAME=VALUE, got {argument!r}")
    return name, parse_value(value)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if argv else 2
    expr, assignments = argv[0], argv[1:]
    names = dict(parse_assignment(argument) for argument in assignments)
    try:
        result = fast_eval(expr, names)
    except Exception as error:  # every failure is reported, none is a traceback
        print(f"{type(error).__name__}: {error}", file=sys.stderr)
        return 1
    print(repr(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
