// Initialisation of `_bron_evaluator`, the module beside `_bron_simpleeval`
// where the configurable evaluator grows; built from the same libraries.
#include <Python.h>

#include "evaluator.h"
#include "evaluator_types.h"
#include "fast_routes.h"
#include "main_interpreter.h"

namespace {

// METH_FASTCALL passes the raw argument array and its count unchecked, so evaluate_placed must
// check nargs itself; for METH_O the interpreter enforces check's single argument.
PyMethodDef methods[] = {
    {"check", bse::check, METH_O,
     "check(expr, /)\n--\n\n"
     "Parses expr as fast_eval does, without evaluating it: raises the error fast_eval\n"
     "would raise for a text it refuses, else returns (names, functions)."},
    {"evaluate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bse::evaluate_placed)), METH_FASTCALL,
     "evaluate(expr, names, /)\n--\n\n"
     "fast_eval(expr, names), every simpleeval error carrying .position and .phase."},
    {nullptr, nullptr, 0, nullptr},
};

// Size 0 means no per-module state: what the types need, such as expression_type, sits in
// process-wide statics.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_bron_evaluator", "", 0, methods, nullptr, nullptr, nullptr, nullptr,
};

bool add_builtin_function_names(PyObject* module) {
    PyObject* names = bse::builtin_function_names();
    // PyModule_AddObjectRef takes its own reference, so ours is dropped whether or not it
    // succeeds; null names skip the call.
    const bool added = names && PyModule_AddObjectRef(module, "BUILTIN_FUNCTIONS", names) == 0;
    Py_XDECREF(names);
    return added;
}

}  // namespace

PyMODINIT_FUNC PyInit__bron_evaluator() {
    if (!bse::in_main_interpreter("_bron_evaluator")) return nullptr;
    bse::choose_fast_routes();
    PyObject* module = PyModule_Create2(&module_definition, PYTHON_API_VERSION);
    // If either step fails, the half-filled module is released and the import gets null with the
    // error set.
    if (module && !(add_builtin_function_names(module) && bse::add_evaluator_types(module))) Py_CLEAR(module);
    return module;
}
