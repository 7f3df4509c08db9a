// Turning the result Value into Python objects.
#pragma once

#include <Python.h>

#include <string_view>
#include <unordered_map>

#include "../eval/value.h"

namespace bse {

// A new reference, or nullptr with the Python exception of the failing step
// (for example the TypeError of an unhashable dict key) set; a result nested
// too deeply for the stack left raises InvalidExpression.
PyObject* to_python(const Value& value);

// The conversion of the whole result of a call, open while it lives: long
// texts whose bytes several values share (a name mentioned many times)
// become one str object each, as the interpreter shares one object. One
// opened while another is open on the thread (by a call made from Python
// code that the outer conversion runs) leaves the outer one in charge.
class ResultConversion {
public:
    ResultConversion();
    ~ResultConversion();
    ResultConversion(const ResultConversion&) = delete;
    ResultConversion& operator=(const ResultConversion&) = delete;

    // The str of a shared text, made once.
    PyObject* text_object(const Value& text);

private:
    // Each entry holds the text's bytes alive, so that its address cannot
    // come back as another text's while the conversion runs.
    struct Entry {
        Value text;
        PyObject* object;
    };
    std::unordered_map<const char*, Entry> entries_;
};

// to_python for the whole result of a call, within a ResultConversion.
PyObject* result_to_python(const Value& value);

// ASCII text is copied straight into a new str; other text goes through the
// UTF-8 decoder.
PyObject* text_to_python(std::string_view text);

}  // namespace bse
