// Turning an EvalError into the matching exception of the `simpleeval` package.
#pragma once

#include <Python.h>

#include <string_view>

#include "../core/eval_error.h"

namespace bse {

// Leaves a Python exception set: the class's instance, or whatever failed on
// the way, or for an error of kind Raised the exception already set (the import of `simpleeval`, the class lookup, the class call).
// `passed_expression` is the `expr` argument of the call, whose text every
// error that names the expression (NameNotDefined, FunctionNotDefined)
// carries; it may be left out only where no such error can arise.
void raise_eval_error(const EvalError& error, PyObject* passed_expression = nullptr);

// As raise_eval_error, the raised instance carrying where the error is:
// `position`, the 0-based offset in characters of the token or node at fault
// in `text` (the UTF-8 text of `passed_expression`), or None; and `phase`,
// "text" for a refusal of the front end, "evaluation" for any other.
void raise_placed_eval_error(const EvalError& error, PyObject* passed_expression, std::string_view text);

// Raises `made` (an exception, taken over; nullptr when making it failed,
// its error set) placed as raise_placed_eval_error places `error`.
void raise_placed(PyObject* made, const EvalError& error, std::string_view text);

}  // namespace bse
