# The exception classes are simpleeval's own (bron_simpleeval.NameNotDefined
# is simpleeval.NameNotDefined); simpleeval ships no types, so they are
# described here with the attributes fast_eval's errors carry.
from ._bron_evaluator import Evaluator as Evaluator
from ._bron_evaluator import Expression as Expression
from ._bron_simpleeval import fast_eval as fast_eval

__version__: str

__all__ = [
    "fast_eval",
    "Evaluator",
    "Expression",
    "InvalidExpression",
    "NameNotDefined",
    "FunctionNotDefined",
    "FeatureNotAvailable",
    "NumberTooHigh",
    "IterableTooLong",
]

class InvalidExpression(Exception): ...

class NameNotDefined(InvalidExpression):
    name: str
    expression: str
    message: str
    def __init__(self, name: str, expression: str) -> None: ...

class FunctionNotDefined(InvalidExpression):
    func_name: str
    expression: str
    message: str
    def __init__(self, func_name: str, expression: str) -> None: ...

class FeatureNotAvailable(InvalidExpression): ...
class NumberTooHigh(InvalidExpression): ...
class IterableTooLong(InvalidExpression): ...
