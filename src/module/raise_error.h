// Turning an EvalError into the matching exception of the `simpleeval` package.
#pragma once

#include "../eval/eval_error.h"

namespace bse {

// Leaves a Python exception set: the class's instance, or whatever failed on
// the way (the import of `simpleeval`, the class lookup, the class call).
void raise_eval_error(EvalError&& error);

}  // namespace bse
