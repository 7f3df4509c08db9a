"""The JSON form of fast_eval's results, as the command line writes them.

JSON has no tuples, sets, non-text dict keys or non-finite floats; those
become tagged objects (`{"$tuple": [...]}`, `{"$set": [...]}`,
`{"$dict": [[key, value], ...]}`, `{"$float": "inf"}`), so that the text
decodes back without ambiguity.
"""

from __future__ import annotations

import math
from typing import Any

__all__ = ["to_json_form"]

FLOAT_TAGS = {math.inf: "inf", -math.inf: "-inf"}
# Results of these types are JSON as they are.
PLAIN_JSON_TYPES = frozenset({int, str, bool, type(None)})


def to_json_form(value: Any) -> Any:
    """The result as plain JSON data; the forms JSON lacks become tagged objects."""
    if type(value) in PLAIN_JSON_TYPES:
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else {"$float": FLOAT_TAGS.get(value, "nan")}
    if isinstance(value, list):
        return [to_json_form(element) for element in value]
    if isinstance(value, tuple):
        return {"$tuple": [to_json_form(element) for element in value]}
    if isinstance(value, (set, frozenset)):
        return {"$set": [to_json_form(element) for element in value]}
    if isinstance(value, dict):
        return dict_json_form(value)
    return value


def dict_json_form(value: dict[Any, Any]) -> Any:
    # Keys beginning with $ would be mistaken for a tagged form, so such a
    # dict takes the pair form like any dict with keys that are not text.
    if all(isinstance(key, str) and not key.startswith("$") for key in value):
        return {key: to_json_form(item) for key, item in value.items()}
    return {"$dict": [[to_json_form(key), to_json_form(item)] for key, item in value.items()]}
