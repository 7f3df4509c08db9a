// Python ints to and from the wide integer variants (Int128, BigInt).
// An int is a sign and a run of digits of PyLong_SHIFT bits; a GMP integer
// is a sign and a run of 64-bit limbs. Repacking the one into the other
// costs a few instructions per digit, where the interpreter's two's-complement
// byte export and import cost several per byte.
#pragma once

#include <Python.h>

#include "../core/value.h"

namespace bse {

// Checks once, at import, that ints' digits can be read and written in
// place (see the layout notes in big_int_bridge.cpp); when they cannot, the
// conversions below go through the interpreter's byte export and import.
void confirm_int_layout();

// The value of an int, or of a subclass of int, read from its own digits: a
// subclass's __index__, __abs__ or __str__ could lie about the value, fail,
// or run code that changes `names` under the caller. The narrowest of Int,
// Int128 and BigInt. False with an exception set on failure.
bool int_to_value(PyObject* integer, Value& out);

// New exact ints of the value; nullptr with an exception set on failure.
PyObject* int128_to_python(int128 value);
PyObject* big_integer_to_python(const BigInteger& big);

}  // namespace bse
