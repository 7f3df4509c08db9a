from typing import TypeAlias, TypeVar

# What `names` may map a name to.
_Primitive: TypeAlias = None | bool | int | float | str
# What an expression gives back; dict keys and set members are results too.
_Result: TypeAlias = (
    None
    | bool
    | int
    | float
    | str
    | list[_Result]
    | tuple[_Result, ...]
    | dict[_Result, _Result]
    | set[_Result]
)
# A type variable rather than the union itself, so that a dict[str, int]
# is accepted: dict is invariant in its values.
_NameValue = TypeVar("_NameValue", bound=_Primitive)

__all__ = ["fast_eval"]

def fast_eval(expr: str, names: dict[str, _NameValue]) -> _Result: ...
