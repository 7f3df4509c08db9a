#include "evaluator.h"

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "../core/builtin_names.h"
#include "../core/stack_guard.h"
#include "../eval/walk.h"
#include "../syntax/parse_cache.h"
#include "../syntax/references.h"
#include "display.h"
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

bool references_tuples(const ExprArena& arena, PyObject*& names, PyObject*& functions) {
    const References references = references_of(arena);
    names = texts_tuple(references.names);
    functions = names ? texts_tuple(references.functions) : nullptr;
    if (functions) return true;
    Py_CLEAR(names);
    return false;
}

PyObject* references_object(const ExprArena& arena) {
    PyObject* names;
    PyObject* functions;
    if (!references_tuples(arena, names, functions)) return nullptr;
    PyObject* pair = PyTuple_Pack(2, names, functions);
    Py_DECREF(names);
    Py_DECREF(functions);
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

PyObject* evaluate_walked(const ParsedExpr& tree, PythonNames& names, const EvaluationRules& rules, PyObject* expr,
                          std::string_view text) {
    Result<Value> result = evaluate(tree, names, rules.functions, *rules.limits);
    if (!result.ok()) {
        raise_evaluation_error(result.error(), expr, text);
        return nullptr;
    }
    return result_to_python(result.value());
}

// A display or a literal at the root is built as fast_eval builds it, by
// its plan, whose parts the walk evaluates under `rules`. The plan is
// shared while it builds: a function it calls may evaluate again, which
// may empty the plans.
[[gnu::noinline]] PyObject* evaluate_display(const ParsedExpr& tree, PythonNames& names, const EvaluationRules& rules,
                                             PyObject* expr, std::string_view text) {
    const PartsRules parts{rules.functions, rules.limits, raise_evaluation_error};
    const std::shared_ptr<const DisplayPlan>& kept = DisplayPlan::of(tree);
    if (kept->is_lone_constant()) return kept->lone_constant(tree.arena(), expr, parts);
    if (!kept->built_here()) return evaluate_walked(tree, names, rules, expr, text);
    const std::shared_ptr<const DisplayPlan> plan = kept;
    return plan->build(tree, names, expr, parts);
}

// A name standing alone gives the caller's own object where converting it
// would give an equal one, as fast_eval does.
[[gnu::noinline]] PyObject* evaluate_name(const ParsedExpr& tree, PythonNames& names, const EvaluationRules& rules,
                                          PyObject* expr, std::string_view text) {
    const Expr& root = tree.arena().resolve(tree.root());
    if (!stack_exhausted()) [[likely]] {
        if (PyObject* own = names.own_object(tree.arena().identifier(root), tree.name_hint(root)))
            return Py_NewRef(own);
    }
    return evaluate_walked(tree, names, rules, expr, text);
}

// The value of `tree` (the parse of `text`, the UTF-8 of the str `expr`)
// with `names` under `rules`, converted; or nullptr with its error raised,
// placed.
PyObject* evaluate_parsed(const ParsedExpr& tree, PythonNames& names, const EvaluationRules& rules, PyObject* expr,
                          std::string_view text) {
    const Expr& root = tree.arena().resolve(tree.root());
    if (DisplayPlan::may_plan(root)) return evaluate_display(tree, names, rules, expr, text);
    if (root.kind == ExprKind::Name) return evaluate_name(tree, names, rules, expr, text);
    return evaluate_walked(tree, names, rules, expr, text);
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

// The names of `names_dict` read under `rules`, handed to `evaluate`. With
// functions, Python code runs during the walk and could change the
// caller's dict, whose keys and values the names borrow: they are kept
// until the evaluation ends.
template <class Evaluate>
PyObject* with_names(PyObject* names_dict, const EvaluationRules& rules, Evaluate&& evaluate) {
    NamesLease lease;
    PythonNames& names = lease.names();
    if (!names.read(names_dict, rules.values)) return nullptr;
    if (!rules.functions) return evaluate(names);
    names.keep_references(names_dict);
    struct Release {
        PythonNames& names;
        ~Release() { names.release_kept(); }
    } release{names};
    return evaluate(names);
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
    return with_names(names_dict, rules,
                      [&](PythonNames& names) { return evaluate_parsed(tree, names, rules, expr, text); });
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
    return with_names(names_dict, rules,
                      [&](PythonNames& names) { return parse_and_evaluate(expr, text, rules, names); });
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
