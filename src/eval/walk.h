// The evaluation walk: one parsed expression and the names to one value.
#pragma once

#include <span>
#include <string_view>

#include "../core/eval_error.h"
#include "../core/value.h"
#include "../syntax/arena.h"
#include "names_table.h"

namespace bse {

Result<Value> evaluate(const ExprArena& arena, ExprRef root, const NamesTable& names);

// The value of an expression text, its tree taken from this thread's parse
// cache. (The module parses first itself, to build display results straight
// into Python objects.)
Result<Value> evaluate_text(std::string_view text, const NamesTable& names);

// Evaluates the nodes `refs` in order into `values` (as many) under one work
// budget, as the walk evaluates the elements of a display, and stops at the
// first error. For a caller that builds a display's container itself, and
// so can take the handle of a name that is a whole part as its value (see
// NamesTable::find_as_is): that part's handle is put in `handles` (as many),
// its value left None; every other part's handle is nullptr.
Result<bool> evaluate_each(const ExprArena& arena, std::span<const ExprRef> refs, Value* values,
                           const void** handles, const NamesTable& names);

}  // namespace bse
