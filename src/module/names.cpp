#include "names.h"

#include <cstdint>
#include <vector>

#include "utf8_view.h"

namespace bse {

namespace {

// An int beyond 128 bits, read exactly from its bytes: decimal text would
// hit the interpreter's int/str digit limit and run a subclass's __str__.
bool convert_big_int(PyObject* integer, Value& out) {
    PyObject* magnitude = PyNumber_Absolute(integer);
    if (!magnitude) return false;
    const bool negative = _PyLong_Sign(integer) < 0;
    // Whole 64-bit words, so that GMP copies them instead of assembling
    // limbs byte by byte.
    const std::size_t words = _PyLong_NumBits(magnitude) / 64 + 1;
    std::vector<std::uint64_t> buffer(words);
    const int failed = _PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(magnitude),
                                           reinterpret_cast<unsigned char*>(buffer.data()), words * 8, 1, 0);
    Py_DECREF(magnitude);
    if (failed) return false;
    BigInteger big;
    mpz_import(big.get(), words, -1, sizeof(std::uint64_t), -1, 0, buffer.data());
    if (negative) mpz_neg(big.get(), big.get());
    out = Value::big(std::move(big));
    return true;
}

bool convert_wide_int(PyObject* integer, Value& out) {
    const std::size_t bits = _PyLong_NumBits(integer);
    const bool negative = _PyLong_Sign(integer) < 0;
    if (bits < 128 || (bits == 128 && negative)) {
        unsigned char buffer[16];
        if (_PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(integer), buffer, 16, 1, 1) == 0) {
            uint128 raw = 0;
            for (int i = 15; i >= 0; --i) raw = (raw << 8) | buffer[i];
            out = Value::integer128(static_cast<int128>(raw));
            return true;
        }
        PyErr_Clear();  // -(2**127) - k overflows 16 signed bytes: it is a BigInt
    }
    return convert_big_int(integer, out);
}

bool convert_int(PyObject* integer, Value& out) {
    int overflow = 0;
    const long small = PyLong_AsLongAndOverflow(integer, &overflow);
    if (overflow == 0) {
        if (small == -1 && PyErr_Occurred()) return false;
        out = Value::integer(small);
        return true;
    }
    return convert_wide_int(integer, out);
}

bool convert_value(PyObject* object, Value& out) {
    if (object == Py_None) {
        out = Value::none();
        return true;
    }
    PyTypeObject* type = Py_TYPE(object);
    if (type == &PyBool_Type) {
        out = Value::boolean(object == Py_True);
        return true;
    }
    if (type == &PyFloat_Type) {
        out = Value::floating(PyFloat_AS_DOUBLE(object));
        return true;
    }
    if (PyLong_Check(object)) return convert_int(object, out);
    if (PyUnicode_Check(object)) {
        const std::string_view text = utf8_of(object);
        if (!text.data()) return false;
        out = Value::borrowed_text(text);
        return true;
    }
    if (PyFloat_Check(object)) {
        const double d = PyFloat_AsDouble(object);
        if (d == -1.0 && PyErr_Occurred()) return false;
        out = Value::floating(d);
        return true;
    }
    PyErr_SetString(PyExc_TypeError, "names values must be primitives");
    return false;
}

// The key's text, or a null data pointer with TypeError or the encoding
// error set.
std::string_view convert_key(PyObject* key) {
    if (PyUnicode_Check(key)) return utf8_of(key);
    PyObject* qualname = PyType_GetQualName(Py_TYPE(key));
    if (qualname) {
        PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to 'PyString'", qualname);
        Py_DECREF(qualname);
    }
    return {};
}

}  // namespace

bool convert_names(PyObject* names, NamesTable& table) {
    const Py_ssize_t count = PyDict_GET_SIZE(names);
    if (count == 0) return true;
    table.reserve(static_cast<std::size_t>(count));
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* object;
    while (PyDict_Next(names, &position, &key, &object)) {
        const std::string_view name = convert_key(key);
        if (!name.data()) return false;
        if (!convert_value(object, table.add(name))) return false;
    }
    table.seal();
    return true;
}

}  // namespace bse
