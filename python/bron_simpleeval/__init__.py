"""Safe, fast evaluation of small expressions in a subset of Python's syntax."""

from ._bron_simpleeval import fast_eval

__all__ = ["fast_eval"]
