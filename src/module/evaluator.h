// The entries of the module `_bron_evaluator`, beside fast_eval: a text
// checked without being evaluated, and a text evaluated as fast_eval
// evaluates it. Every `simpleeval` error they raise carries its place
// (raise_placed_eval_error): `position` and `phase`.
#pragma once

#include <Python.h>

namespace bse {

// check(expr, /): parses `expr` through fast_eval's front end and raises
// the error fast_eval would raise for a text it refuses. Otherwise returns
// what the text refers to: (names, functions), two tuples of str, each name
// once in the order of its first appearance (references_of).
PyObject* check(PyObject* module, PyObject* expr);

// evaluate(expr, names, /): fast_eval's result for the same arguments (by
// value: a name standing alone gives an equal object, not the caller's).
PyObject* evaluate_placed(PyObject* module, PyObject* const* args, Py_ssize_t nargs);

// The names of the built-in functions, a new tuple of str in the order of
// their enumeration.
PyObject* builtin_function_names();

}  // namespace bse
