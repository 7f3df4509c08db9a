// Python ints to and from the wide integer variants (Int128, BigInt), in
// place from and into an int's digits where that layout is confirmed
// (private_layouts.h), else through the interpreter's two's-complement byte
// export and import.
#pragma once

#include <Python.h>

#include "../core/value.h"

namespace bse {

// The value of an int, or of a subclass of int, read from its own digits: a
// subclass's __index__, __abs__ or __str__ could lie about the value, fail,
// or run code that changes `names` under the caller. The narrowest of Int,
// Int128 and BigInt. False with an exception set on failure.
bool int_to_value(PyObject* integer, Value& out);

// New exact ints of the value; nullptr with an exception set on failure.
PyObject* int128_to_python(int128 value);
PyObject* big_integer_to_python(const BigInteger& big);

}  // namespace bse
