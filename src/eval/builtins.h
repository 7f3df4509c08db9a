// The twelve built-in functions.
#pragma once

#include <span>

#include "../core/builtin_names.h"
#include "../core/eval_error.h"
#include "../core/value.h"

namespace bse {

// Runs a built-in on evaluated arguments, which it may move from.
Result<Value> run_builtin(Builtin builtin, std::span<Value> arguments);

}  // namespace bse
