from ._bron_simpleeval import fast_eval as fast_eval

__all__ = ["fast_eval"]
