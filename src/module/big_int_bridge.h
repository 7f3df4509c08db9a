// Python ints to and from the wide integer variants (Int128, BigInt),
// repacked from and into an int's own digits where their layout is
// confirmed at import (int_digits.h: PEP 757's export and writer from
// CPython 3.14 on, the private layout on 3.12 and 3.13), else through the
// interpreter's two's-complement byte export and import.
#pragma once

#include <Python.h>

#include "../core/value.h"

namespace bse {

// Checks, once at import, that the digits PEP 757 exports are laid out as
// they are repacked; before CPython 3.14, confirm_private_layouts() checks
// the private layout instead.
void confirm_int_export();

// The value of an int, or of a subclass of int, read from its own digits: a
// subclass's __index__, __abs__ or __str__ could lie about the value, fail,
// or run code that changes `names` under the caller. The narrowest of Int,
// Int128 and BigInt. False with an exception set on failure.
bool int_to_value(PyObject* integer, Value& out);

// New exact ints of the value; nullptr with an exception set on failure.
PyObject* int128_to_python(int128 value);
PyObject* big_integer_to_python(const BigInteger& big);

}  // namespace bse
