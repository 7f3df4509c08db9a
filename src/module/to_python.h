// Turning the result Value into Python objects.
#pragma once

#include <Python.h>

#include "../eval/value.h"

namespace bse {

// A new reference, or nullptr with the Python exception of the failing step
// (for example the TypeError of an unhashable dict key) set; a result nested
// too deeply for the stack left raises InvalidExpression.
PyObject* to_python(const Value& value);

// to_python for the whole result of a call: long texts that share their
// bytes become one str object.
PyObject* result_to_python(const Value& value);

}  // namespace bse
