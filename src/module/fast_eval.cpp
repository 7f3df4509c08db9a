#include "fast_eval.h"

#include <memory>
#include <string_view>

#include "../core/internal_fault.h"
#include "../core/stack_guard.h"
#include "../eval/walk.h"
#include "../syntax/parse_cache.h"
#include "display.h"
#include "guarded_call.h"
#include "names.h"
#include "raise_error.h"
#include "to_python.h"
#include "utf8_view.h"

namespace bse {

namespace {

constexpr const char* PARAMETER_NAMES[2] = {"expr", "names"};

// The names of a call with an empty dict: lookups find nothing in them,
// and so change nothing.
PythonNames& no_names() {
    static PythonNames empty;
    return empty;
}

// Binds the two parameters, by position or keyword, with the interpreter's
// own messages and order of checks. Returns false with TypeError set.
bool bind_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject* bound[2]) {
    if (nargs > 2) {
        PyErr_Format(PyExc_TypeError, "fast_eval() takes 2 positional arguments but %zd were given", nargs);
        return false;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) bound[i] = args[i];
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        int slot = -1;
        for (int p = 0; p < 2; ++p)
            if (PyUnicode_CompareWithASCIIString(keyword, PARAMETER_NAMES[p]) == 0) slot = p;
        if (slot < 0) {
            PyErr_Format(PyExc_TypeError, "fast_eval() got an unexpected keyword argument '%U'", keyword);
            return false;
        }
        if (bound[slot]) {
            PyErr_Format(PyExc_TypeError, "fast_eval() got multiple values for argument '%U'", keyword);
            return false;
        }
        bound[slot] = args[nargs + k];
    }
    if (!bound[0] && !bound[1]) {
        PyErr_SetString(PyExc_TypeError, "fast_eval() missing 2 required positional arguments: 'expr' and 'names'");
        return false;
    }
    for (int p = 0; p < 2; ++p) {
        if (!bound[p]) {
            PyErr_Format(PyExc_TypeError, "fast_eval() missing 1 required positional argument: '%s'", PARAMETER_NAMES[p]);
            return false;
        }
    }
    return true;
}

void raise_wrong_type(const char* parameter, PyObject* object, const char* expected) {
    PyObject* qualname = PyType_GetQualName(Py_TYPE(object));
    if (!qualname) return;
    PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%s'", parameter, qualname, expected);
    Py_DECREF(qualname);
}

bool take_expression(PyObject* expr, std::string_view& text) {
    if (!PyUnicode_Check(expr)) {
        raise_wrong_type("expr", expr, "PyString");
        return false;
    }
    text = utf8_of(expr);
    return text.data() != nullptr;
}

// Evaluate, convert. The tree is released before the result is converted,
// so that Python code run by the conversion sees no front-end work in
// progress.
PyObject* evaluate_tree(ParsedRef&& tree, PythonNames& names, PyObject* expr) {
    Result<Value> result = evaluate(*tree, names);
    tree = ParsedRef();
    if (!result.ok()) {
        raise_eval_error(result.error(), expr);
        return nullptr;
    }
    return result_to_python(result.value());
}

// A name standing alone gives the caller's own object where that is what
// converting its value would make, as `eval` does; any other name, a
// missing one, and a stack too short for the walk are the walk's. Kept
// apart from evaluate_tree, whose every other root would pay for the
// lookup.
[[gnu::noinline]] PyObject* evaluate_name(ParsedRef&& tree, PythonNames& names, PyObject* expr) {
    const Expr& root = tree->arena().resolve(tree->root());
    if (!stack_exhausted()) [[likely]] {
        if (PyObject* own = names.own_object(tree->arena().identifier(root), tree->name_hint(root)))
            return Py_NewRef(own);
    }
    return evaluate_tree(std::move(tree), names, expr);
}

// A display result made straight into Python objects skips building the
// walk's containers and converting them after. Its tree and plan live on
// while its parts are converted: this call's references keep them whole
// even when a nested call empties the cache or the plans.
[[gnu::noinline]] PyObject* evaluate_display(ParsedRef tree, PythonNames& names, PyObject* expr) {
    const std::shared_ptr<const DisplayPlan>& kept = DisplayPlan::of(*tree);
    // A lone constant is done with its plan before any Python code runs
    // (the refusal of a short stack raises after it).
    if (kept->is_lone_constant()) return kept->lone_constant(tree->arena(), expr);
    if (!kept->built_here()) return evaluate_tree(std::move(tree), names, expr);
    const std::shared_ptr<const DisplayPlan> plan = kept;
    return plan->build(*tree, names, expr);
}

// `expr` is the str whose text `text` is.
PyObject* evaluate_text(std::string_view text, PyObject* expr, PythonNames& names) {
    Result<ParsedRef> parsed = parse_cached(text);
    if (!parsed.ok()) {
        raise_eval_error(parsed.error(), expr);
        return nullptr;
    }
    ParsedRef tree = parsed.take();
    const Expr& root = tree->arena().resolve(tree->root());
    if (DisplayPlan::may_plan(root)) return evaluate_display(std::move(tree), names, expr);
    if (root.kind == ExprKind::Name) return evaluate_name(std::move(tree), names, expr);
    return evaluate_tree(std::move(tree), names, expr);
}

PyObject* run(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[2] = {nullptr, nullptr};
    if (!bind_arguments(args, nargs, kwnames, bound)) return nullptr;
    std::string_view text;
    if (!take_expression(bound[0], text)) return nullptr;
    if (!PyDict_Check(bound[1])) {
        raise_wrong_type("names", bound[1], "PyDict");
        return nullptr;
    }
    // An empty dict needs no table of its own: the shared empty one is never
    // changed by lookups.
    if (PyDict_GET_SIZE(bound[1]) == 0) return evaluate_text(text, bound[0], no_names());
    NamesLease lease;
    if (!lease.names().read(bound[1])) return nullptr;
    return evaluate_text(text, bound[0], lease.names());
}

}  // namespace

PyObject* fast_eval(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_call([&] { return run(args, nargs, kwnames); });
}

}  // namespace bse
