// The fast_eval entry point, in the interpreter's fast calling convention.
#pragma once

#include <Python.h>

namespace bse {

PyObject* fast_eval(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace bse
