// Module initialisation: one module object per process, for the main
// interpreter only.
#include <Python.h>

#include "fast_eval.h"
#include "fast_routes.h"
#include "main_interpreter.h"

namespace {

// Null until an import succeeds, then a reference held for the rest of the process.
PyObject* module_object = nullptr;

// The flags tell the interpreter the real signature, which the casts hide.
PyMethodDef fast_eval_definition = {
    "fast_eval",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bse::fast_eval)),
    METH_FASTCALL | METH_KEYWORDS,
    "fast_eval(expr, names)\n--\n\n",
};

// The method table is null because add_exported_function attaches fast_eval.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_bron_simpleeval",
    "",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool add_exported_function(PyObject* module) {
    PyObject* module_name = PyModule_GetNameObject(module);
    if (!module_name) return false;
    PyObject* function = PyCMethod_New(&fast_eval_definition, module, module_name, nullptr);
    Py_DECREF(module_name);
    if (!function) return false;
    PyObject* name = PyObject_GetAttrString(function, "__name__");
    PyObject* all = name ? PyObject_GetAttrString(module, "__all__") : nullptr;
    // Just a missing __all__ is replaced by a new list; another error stays set and leaves all
    // null, so that added is false.
    if (name && !all && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        all = PyList_New(0);
        if (all && PyObject_SetAttrString(module, "__all__", all) < 0) Py_CLEAR(all);
    }
    const bool added = all && PyList_Append(all, name) == 0 && PyObject_SetAttr(module, name, function) == 0;
    Py_XDECREF(all);
    Py_XDECREF(name);
    Py_DECREF(function);
    return added;
}

}  // namespace

PyMODINIT_FUNC PyInit__bron_simpleeval() {
    if (!bse::in_main_interpreter("_bron_simpleeval")) return nullptr;
    // A repeated import gets the same object, with a new reference for the caller.
    if (module_object) return Py_NewRef(module_object);
    bse::choose_fast_routes();
    PyObject* module = PyModule_Create2(&module_definition, PYTHON_API_VERSION);
    if (!module) return nullptr;
    if (!add_exported_function(module)) {
        Py_DECREF(module);
        return nullptr;
    }
    module_object = module;
    // One reference stays in module_object, the other goes to the importer.
    return Py_NewRef(module);
}
