// The evaluation walk: one parsed expression and the names to one value.
#pragma once

#include <span>
#include <string_view>

#include "../core/eval_error.h"
#include "../core/limits.h"
#include "../core/value.h"
#include "../syntax/parse_cache.h"
#include "function_source.h"
#include "name_source.h"

namespace bse {

// Under the default limits, with the built-ins only: fast_eval's walk.
Result<Value> evaluate(const ParsedExpr& tree, NameSource& names);

// `functions`, if any, are called beside the built-ins; `limits` bound the
// evaluation.
Result<Value> evaluate(const ParsedExpr& tree, NameSource& names, const FunctionSource* functions,
                       const Limits& limits);

// The value of an expression text, its tree taken from this thread's parse
// cache. (The module parses first itself, to build display results straight
// into Python objects.)
Result<Value> evaluate_text(std::string_view text, NameSource& names);

// Evaluates the nodes `refs` of `tree` in order into `values` (as many)
// under one context, as the walk evaluates the elements of a display, and
// stops at the first error: for a caller that builds a display's container
// itself.
// `functions` and `limits` as evaluate's.
Result<bool> evaluate_each(const ParsedExpr& tree, std::span<const ExprRef> refs, Value* values, NameSource& names,
                           const FunctionSource* functions = nullptr, const Limits& limits = DEFAULT_LIMITS);

}  // namespace bse
