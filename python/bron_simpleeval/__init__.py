"""Safe, fast evaluation of small expressions in a subset of Python's syntax."""

from ._bron_simpleeval import fast_eval

# The module beside it, with the configurable Evaluator (the command line
# checks texts through it), imported with the package so that a build
# without it fails at once; second, so that a sub-interpreter meets the
# first one's refusal.
from ._bron_evaluator import Evaluator, Expression

__version__ = "0.2.0"

# The exceptions fast_eval raises are simpleeval's own classes, given here
# under the same names. They are looked up on first use, so that importing
# this package does not import simpleeval.
_SIMPLEEVAL_ERRORS = (
    "InvalidExpression",
    "NameNotDefined",
    "FunctionNotDefined",
    "FeatureNotAvailable",
    "NumberTooHigh",
    "IterableTooLong",
)

__all__ = ["fast_eval", "Evaluator", "Expression", *_SIMPLEEVAL_ERRORS]


def __getattr__(name: str) -> type[Exception]:
    if name not in _SIMPLEEVAL_ERRORS:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    import simpleeval

    error_class: type[Exception] = getattr(simpleeval, name)
    globals()[name] = error_class
    return error_class


def __dir__() -> list[str]:
    return sorted({*globals(), *_SIMPLEEVAL_ERRORS})
