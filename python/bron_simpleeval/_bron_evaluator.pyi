# The module beside _bron_simpleeval where the configurable evaluator grows.
# Every simpleeval error its functions raise carries two attributes besides
# its class's own: `position`, the 0-based offset in characters in `expr` of
# the token or node at fault (int, or None where there is none), and
# `phase`, "text" for a refusal of the text whatever the names (the lexer,
# the parser, a blank or too long text), "evaluation" for any other.
from collections.abc import Callable, Mapping, Sequence, Set
from typing import Any, Literal, TypeAlias, TypeVar, final

from ._bron_simpleeval import _NameValue, _Primitive, _Result

# What the names of an Evaluator may map a name to: the values fast_eval
# takes, and lists, tuples, dicts, sets and frozensets of them, nested.
# Read-only forms, so that a dict[str, list[int]] is accepted.
_Compound: TypeAlias = _Primitive | Sequence[_Compound] | Mapping[Any, _Compound] | Set[_Compound]
_CompoundValue = TypeVar("_CompoundValue", bound=_Compound)
# The settings of an Evaluator's limits.
_LimitName: TypeAlias = Literal["text_length", "power", "shift", "nesting_depth", "work", "memory"]

# The built-in functions every expression may call.
BUILTIN_FUNCTIONS: tuple[str, ...]

# Parses expr as fast_eval does, without evaluating it: raises what fast_eval
# would raise for a text it refuses; else (names, functions), the free names
# the text reads and the functions it calls, each once, in the order of
# their first appearance in the text.
def check(expr: str, /) -> tuple[tuple[str, ...], tuple[str, ...]]: ...

# fast_eval(expr, names), its errors placed as above.
def evaluate(expr: str, names: dict[str, _NameValue], /) -> _Result: ...

# Evaluates expression texts; reusable, and shareable between threads.
# Every simpleeval error it raises carries `position` and `phase` as above,
# and so do the IndexError, KeyError, TypeError and ValueError of a
# subscript (Python's own, as simpleeval lets them through). An exception
# that a given function raises propagates unchanged.
@final
class Evaluator:
    # `functions` are called beside the built-ins (one of the same name
    # replaces it), with the arguments as results are returned. `limits`
    # sets any of the limits lower than its default, which is its maximum
    # (ValueError above it).
    def __new__(
        cls,
        functions: Mapping[str, Callable[..., Any]] | None = None,
        *,
        limits: Mapping[_LimitName, int] | None = None,
    ) -> Evaluator: ...
    # The value of expr with names, its parse kept in this thread's cache.
    def evaluate(self, expr: str, names: dict[str, _CompoundValue], /) -> _Result: ...
    # expr parsed once; raises what evaluate would for a text refused
    # whatever the names.
    def compile(self, expr: str, /) -> Expression: ...

# A text compiled once: immutable, shareable between threads.
@final
class Expression:
    @property
    def text(self) -> str: ...
    # The free names the text reads, each once, in the order of first use.
    @property
    def names(self) -> tuple[str, ...]: ...
    # The functions the text calls, each once, in the order of first use.
    @property
    def functions(self) -> tuple[str, ...]: ...
    def evaluate(self, names: dict[str, _CompoundValue], /) -> _Result: ...
