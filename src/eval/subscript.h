// Subscripts as Python performs them: an index or a key (`x[i]`, `d[k]`)
// and a slice (`x[i:j:k]`) of lists, tuples, texts and dicts, failing with
// the errors Python's own operations raise (IndexError, KeyError,
// TypeError, ValueError, with Python's messages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "../core/eval_error.h"
#include "../core/value.h"

namespace bse {

// Where the item that `index` names lies in a list, tuple or dict
// `container`, so that a chain of subscripts reads each level in place
// instead of copying it; nullptr for a text, whose characters are no
// values of their own (text_item makes them); or Python's error.
Result<Value*> item_in_place(Value& container, const Value& index);

// The character that `index` names in `text`, a new text; or Python's error.
Result<Value> text_item(const Value& text, const Value& index);

// The parts of a subscript that a name source reaching into containers it
// keeps unconverted (ContainerView, name_source.h) shares, so that its
// items and errors are the walk's own:
// the position that `index` names in a text, list or tuple (`kind`) of
// `length` items, or Python's error;
Result<std::size_t> sequence_position(ValueKind kind, std::int64_t length, const Value& index);
// Python's error for a key that no dict can hold, if it is one (only a
// container can be);
std::optional<EvalError> unhashable_container_key(const Value& key);
inline std::optional<EvalError> unhashable_key(const Value& key) {
    if (!key.is_container()) return std::nullopt;
    return unhashable_container_key(key);
}
// Python's KeyError for a key a dict does not hold;
EvalError missing_key(const Value& key);
// Python's error for a subscript of a value of `kind` (a number, None, a
// set).
EvalError not_subscriptable(ValueKind kind);

// `lower`, `upper` and `step` are None where the text left them out.
Result<Value> slice(const Value& container, const Value& lower, const Value& upper, const Value& step);

}  // namespace bse
