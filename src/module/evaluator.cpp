#include "evaluator.h"

#include <span>
#include <string_view>
#include <vector>

#include "../core/builtin_names.h"
#include "../eval/walk.h"
#include "../syntax/parse_cache.h"
#include "../syntax/references.h"
#include "functions.h"
#include "guarded_call.h"
#include "names.h"
#include "raise_error.h"
#include "text_object.h"
#include "to_python.h"
#include "utf8_view.h"

namespace bse {

bool take_text(const char* argument_name, PyObject* argument, std::string_view& text) {
    if (!PyUnicode_Check(argument)) {
        PyErr_Format(PyExc_TypeError, "%s must be str, not %.200s", argument_name, Py_TYPE(argument)->tp_name);
        return false;
    }
    text = utf8_of(argument);
    return text.data() != nullptr;
}

namespace {

PyObject* texts_tuple(std::span<const std::string_view> texts) {
    return new_sequence<SequenceKind::Tuple>(texts.size(), [&](std::size_t i) { return text_to_python(texts[i]); });
}

}  // namespace

PyObject* references_object(const ExprArena& arena) {
    const References references = references_of(arena);
    PyObject* names = texts_tuple(references.names);
    PyObject* functions = names ? texts_tuple(references.functions) : nullptr;
    PyObject* pair = functions ? PyTuple_Pack(2, names, functions) : nullptr;
    Py_XDECREF(names);
    Py_XDECREF(functions);
    return pair;
}

namespace {

PyObject* python_class_of(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::IndexError: return PyExc_IndexError;
        case ErrorKind::KeyError: return PyExc_KeyError;
        case ErrorKind::TypeError: return PyExc_TypeError;
        case ErrorKind::ValueError: return PyExc_ValueError;
        case ErrorKind::NameNotDefined:
        case ErrorKind::FunctionNotDefined:
        case ErrorKind::FeatureNotAvailable:
        case ErrorKind::NumberTooHigh:
        case ErrorKind::IterableTooLong:
        case ErrorKind::InvalidExpression:
        case ErrorKind::Raised:
            break;
    }
    return nullptr;
}

// Python's own error, as its operation would raise it: the message, or
// the missing key for KeyError.
PyObject* python_error_object(PyObject* cls, const EvalError& error) {
    PyObject* argument = error.key ? result_to_python(*error.key) : text_to_python(error.message);
    PyObject* made = argument ? PyObject_CallOneArg(cls, argument) : nullptr;
    Py_XDECREF(argument);
    return made;
}

// The walk's errors: simpleeval's classes, Python's own for what a
// subscript raises, or the exception a function raised, kept as it is.
void raise_evaluation_error(const EvalError& error, PyObject* expr, std::string_view text) {
    if (PyObject* cls = python_class_of(error.kind)) {
        raise_placed(python_error_object(cls, error), error, text);
        return;
    }
    raise_placed_eval_error(error, expr, text);
}

// The value of `tree` (the parse of `text`, the UTF-8 of the str `expr`)
// with `names` under `rules`, converted; or nullptr with its error raised,
// placed.
PyObject* evaluate_parsed(const ParsedExpr& tree, PythonNames& names, const EvaluationRules& rules, PyObject* expr,
                          std::string_view text) {
    Result<Value> result = evaluate(tree, names, rules.functions, *rules.limits);
    if (!result.ok()) {
        raise_evaluation_error(result.error(), expr, text);
        return nullptr;
    }
    return result_to_python(result.value());
}

PyObject* check_text(PyObject* expr) {
    std::string_view text;
    if (!take_text("check() argument", expr, text)) return nullptr;
    Result<ParsedRef> parsed = parse_cached(text);
    if (!parsed.ok()) {
        raise_placed_eval_error(parsed.error(), expr, text);
        return nullptr;
    }
    return references_object(parsed.value()->arena());
}

// With functions, Python code runs during the walk and could change the
// caller's dict, whose objects the names borrow: the walk then reads a
// copy, whose references keep them. A new reference, or nullptr with the
// error set.
PyObject* kept_names(PyObject* names_dict, const PythonFunctions* functions) {
    return functions ? PyDict_Copy(names_dict) : Py_NewRef(names_dict);
}

PyObject* parse_and_evaluate(PyObject* expr, std::string_view text, const EvaluationRules& rules, PythonNames& names) {
    Result<ParsedRef> parsed = parse_cached(text, rules.parse);
    if (!parsed.ok()) {
        raise_placed_eval_error(parsed.error(), expr, text);
        return nullptr;
    }
    return evaluate_parsed(*parsed.value(), names, rules, expr, text);
}

}  // namespace

PyObject* evaluate_with_dict(const ParsedExpr& tree, PyObject* names_dict, const EvaluationRules& rules,
                             PyObject* expr, std::string_view text) {
    PyObject* kept = kept_names(names_dict, rules.functions);
    if (!kept) return nullptr;
    NamesLease lease;
    PyObject* result = lease.names().read(kept, rules.values)
                           ? evaluate_parsed(tree, lease.names(), rules, expr, text)
                           : nullptr;
    Py_DECREF(kept);
    return result;
}

// The names are read first and the text parsed after, as fast_eval does,
// so that the same arguments fail the same way.
PyObject* evaluate_text_placed(PyObject* expr, PyObject* names_dict, const EvaluationRules& rules) {
    std::string_view text;
    if (!take_text("evaluate() argument 1", expr, text)) return nullptr;
    if (!PyDict_Check(names_dict)) {
        PyErr_Format(PyExc_TypeError, "evaluate() argument 2 must be dict, not %.200s", Py_TYPE(names_dict)->tp_name);
        return nullptr;
    }
    PyObject* kept = kept_names(names_dict, rules.functions);
    if (!kept) return nullptr;
    NamesLease lease;
    PyObject* result =
        lease.names().read(kept, rules.values) ? parse_and_evaluate(expr, text, rules, lease.names()) : nullptr;
    Py_DECREF(kept);
    return result;
}

PyObject* check(PyObject*, PyObject* expr) {
    return guarded_call([&] { return check_text(expr); });
}

PyObject* evaluate_placed(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_Format(PyExc_TypeError, "evaluate() takes exactly 2 arguments (%zd given)", nargs);
        return nullptr;
    }
    return guarded_call([&] { return evaluate_text_placed(args[0], args[1], FAST_EVAL_RULES); });
}

PyObject* builtin_function_names() {
    return new_sequence<SequenceKind::Tuple>(BUILTIN_NAMES.size(),
                                              [](std::size_t i) { return text_to_python(BUILTIN_NAMES[i].name); });
}

}  // namespace bse
