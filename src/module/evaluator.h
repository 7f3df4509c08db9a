// The entries of the module `_bron_evaluator`, beside fast_eval: a text
// checked without being evaluated, and a text evaluated as fast_eval
// evaluates it. Every `simpleeval` error they raise carries its place
// (raise_placed_eval_error): `position` and `phase`.
#pragma once

#include <Python.h>

#include <string_view>

#include "../syntax/parse_cache.h"
#include "names.h"

namespace bse {

class PythonFunctions;

// What an evaluation accepts and calls: fast_eval's texts and names, or the
// Evaluator's, with its functions.
struct EvaluationRules {
    ParseOptions parse;
    NameValues values;
    const PythonFunctions* functions;
    const Limits* limits;
};
inline constexpr EvaluationRules FAST_EVAL_RULES{ParseOptions{}, NameValues::Primitives, nullptr, &DEFAULT_LIMITS};

// check(expr, /): parses `expr` through fast_eval's front end and raises
// the error fast_eval would raise for a text it refuses. Otherwise returns
// what the text refers to: (names, functions), two tuples of str, each name
// once in the order of its first appearance (references_of).
PyObject* check(PyObject* module, PyObject* expr);

// evaluate(expr, names, /): fast_eval's result for the same arguments (by
// value: a name standing alone gives an equal object, not the caller's).
PyObject* evaluate_placed(PyObject* module, PyObject* const* args, Py_ssize_t nargs);

// The UTF-8 text of an argument (`argument_name` in the message), which
// must be a str; false with TypeError or the encoding error set.
bool take_text(const char* argument_name, PyObject* argument, std::string_view& text);

// What a parsed text refers to, as check() returns it.
PyObject* references_object(const ExprArena& arena);
// The same as two new tuples; false with the error set.
bool references_tuples(const ExprArena& arena, PyObject*& names, PyObject*& functions);

// The value of `tree` (the parse of `text`, the UTF-8 of the str `expr`)
// with the names of `names_dict` (a dict), under `rules`.
PyObject* evaluate_with_dict(const ParsedExpr& tree, PyObject* names_dict, const EvaluationRules& rules,
                             PyObject* expr, std::string_view text);

// The body of evaluate(): `expr` (a str, else TypeError) with `names_dict`
// (a dict, else TypeError) under `rules`, through this thread's parse cache.
PyObject* evaluate_text_placed(PyObject* expr, PyObject* names_dict, const EvaluationRules& rules);

// The names of the built-in functions, a new tuple of str in the order of
// their enumeration.
PyObject* builtin_function_names();

}  // namespace bse
