// Texts made into new str objects.
#pragma once

#include <Python.h>

#include <string_view>

namespace bse {

// A new str of UTF-8 `text`, or nullptr with the exception set. ASCII text
// is copied straight into a new str; other text goes through the UTF-8
// decoder.
PyObject* text_to_python(std::string_view text);

}  // namespace bse
