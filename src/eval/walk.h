// The evaluation walk: one parsed expression and the names to one value.
#pragma once

#include <string_view>

#include "../syntax/arena.h"
#include "eval_error.h"
#include "names_table.h"
#include "value.h"

namespace bse {

// `expression` is the text as passed, used only in NameNotDefined and
// FunctionNotDefined errors.
Result<Value> evaluate(const ExprArena& arena, ExprRef root, const NamesTable& names, std::string_view expression);

}  // namespace bse
