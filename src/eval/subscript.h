// Subscripts as Python performs them: an index or a key (`x[i]`, `d[k]`)
// and a slice (`x[i:j:k]`) of lists, tuples, texts and dicts, failing with
// the errors Python's own operations raise (IndexError, KeyError,
// TypeError, ValueError, with Python's messages).
#pragma once

#include "../core/eval_error.h"
#include "../core/value.h"

namespace bse {

Result<Value> subscript(const Value& container, const Value& index);

// `lower`, `upper` and `step` are None where the text left them out.
Result<Value> slice(const Value& container, const Value& lower, const Value& upper, const Value& step);

}  // namespace bse
