// Viewing a str's UTF-8 text in place.
#pragma once

#include <Python.h>

#include <string_view>

namespace bse {

// The UTF-8 text of a str, viewed in place without copying; a null data
// pointer with the encoding error set for a str holding lone surrogates.
// ASCII strs (most names and expressions) are their own UTF-8 and need no
// call. Returned by value so that it travels in registers.
inline std::string_view utf8_of(PyObject* text) {
    if (PyUnicode_IS_COMPACT_ASCII(text))
        return {static_cast<const char*>(PyUnicode_DATA(text)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
    Py_ssize_t size;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

}  // namespace bse
