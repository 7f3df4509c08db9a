// The classes of `_bron_evaluator`: Evaluator, which evaluates texts and
// compiles them, and Expression, a text compiled once.
#pragma once

#include <Python.h>

namespace bse {

// Adds Evaluator and Expression to the module; false with an exception set.
bool add_evaluator_types(PyObject* module);

}  // namespace bse
