/*
 * Makes str objects, scanning the bytes first to choose between a plain copy and decoding.
 */
#include "text_object.h"

#include <cstring>

namespace bse {

namespace {

bool is_ascii(std::string_view text) {
    unsigned char seen = 0;
    // The top bit survives the OR if any byte has it; empty text counts as ASCII.
    for (unsigned char byte : text) seen |= byte;
    return seen < 0x80;
}

}  // namespace

PyObject* text_to_python(std::string_view text) {
    const auto size = static_cast<Py_ssize_t>(text.size());
    if (!is_ascii(text)) return PyUnicode_DecodeUTF8(text.data(), size, nullptr);
    PyObject* str = PyUnicode_New(size, 127);
    if (str) std::memcpy(PyUnicode_DATA(str), text.data(), text.size());
    return str;
}

}  // namespace bse
