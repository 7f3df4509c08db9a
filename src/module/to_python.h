// Turning the result Value into Python objects.
#pragma once

#include <Python.h>

#include "../eval/value.h"

namespace bse {

// A new reference, or nullptr with the Python exception of the failing step
// (for example the TypeError of an unhashable dict key) set; a result nested
// too deeply for the stack left raises InvalidExpression.
PyObject* to_python(const Value& value);

}  // namespace bse
