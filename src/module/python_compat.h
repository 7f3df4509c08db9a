// The C API calls that differ between the supported interpreters, each
// behind one name, and the gate of the private layouts (private_layouts.h).
// Nothing else tests the version.
#pragma once

#include <Python.h>

#include <cstddef>

#if PY_VERSION_HEX < 0x030C0000
#error "bron_simpleeval supports CPython 3.12 and later"
#endif

#ifdef Py_GIL_DISABLED
#error "bron_simpleeval supports the default build of CPython, not the free-threaded one"
#endif

#define BSE_HAS_NATIVE_BYTES (PY_VERSION_HEX >= 0x030D0000)
// PEP 757's PyLong_Export and PyLongWriter: an int's own digits through the
// public API (big_int_bridge.cpp).
#define BSE_HAS_INT_EXPORT (PY_VERSION_HEX >= 0x030E0000)
// The versions whose private dict layout (3.12 to 3.15) and int layout
// (3.12 and 3.13; later ones have PEP 757) were checked; any other takes
// the public routes.
#define BSE_PRIVATE_DICT_LAYOUT (PY_VERSION_HEX < 0x03100000)
#define BSE_PRIVATE_INT_LAYOUT (PY_VERSION_HEX < 0x030E0000)

namespace bse {

// Bytes enough to hold an int's value in signed two's complement, perhaps
// a few more than the least; -1 with an exception set on failure. Reads
// the int's own digits, so a subclass's __index__ or __abs__ never runs.
inline Py_ssize_t int_signed_size(PyObject* integer) {
#if BSE_HAS_NATIVE_BYTES
    return PyLong_AsNativeBytes(integer, nullptr, 0, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
#else
    const std::size_t bits = _PyLong_NumBits(integer);
    if (bits == static_cast<std::size_t>(-1) && PyErr_Occurred()) return -1;
    return static_cast<Py_ssize_t>(bits / 8 + 1);
#endif
}

// Writes an int's value into `size` bytes, little-endian, in signed two's
// complement extended to fill them all. Returns false with OverflowError
// set when the value needs more bytes. Like int_signed_size, it reads the
// int's own digits and calls nothing of a subclass.
inline bool int_to_signed_bytes(PyObject* integer, unsigned char* bytes, std::size_t size) {
#if BSE_HAS_NATIVE_BYTES
    const Py_ssize_t needed =
        PyLong_AsNativeBytes(integer, bytes, static_cast<Py_ssize_t>(size), Py_ASNATIVEBYTES_LITTLE_ENDIAN);
    if (needed < 0) return false;
    if (static_cast<std::size_t>(needed) <= size) return true;
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return false;
#else
    return _PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(integer), bytes, size, 1, 1) == 0;
#endif
}

// A new int from `size` little-endian bytes, read as signed two's
// complement or as an unsigned magnitude.
inline PyObject* int_from_bytes(const unsigned char* bytes, std::size_t size, bool is_signed) {
#if BSE_HAS_NATIVE_BYTES
    return is_signed ? PyLong_FromNativeBytes(bytes, size, Py_ASNATIVEBYTES_LITTLE_ENDIAN)
                     : PyLong_FromUnsignedNativeBytes(bytes, size, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
#else
    return _PyLong_FromByteArray(bytes, size, 1, is_signed ? 1 : 0);
#endif
}

}  // namespace bse
