// Turning the result Value into Python objects.
#pragma once

#include <Python.h>

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "../core/value.h"
#include "private_layouts.h"

namespace bse {

enum class SequenceKind { List, Tuple };

// A new list or tuple of `size` items, item i made by `item(i)`: a new
// reference, or nullptr with an exception set, which drops what was built.
template <SequenceKind KIND, class Item>
PyObject* new_sequence(std::size_t size, Item item) {
    const auto count = static_cast<Py_ssize_t>(size);
    PyObject* sequence = KIND == SequenceKind::List ? PyList_New(count) : PyTuple_New(count);
    if (!sequence) return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* element = item(static_cast<std::size_t>(i));
        if (!element) {
            Py_DECREF(sequence);
            return nullptr;
        }
        if constexpr (KIND == SequenceKind::List) {
            PyList_SET_ITEM(sequence, i, element);
        } else {
            PyTuple_SET_ITEM(sequence, i, element);
        }
    }
    return sequence;
}

// Fills `dict`, a new empty dict or nullptr with an exception set, with
// `size` entries, entry i's key made by `key(i)` and then its value by
// `value(i)`: the dict, or nullptr with an exception set (an unhashable
// key's TypeError among them), which drops what was built.
template <class Key, class Item>
PyObject* fill_dict(PyObject* dict, std::size_t size, Key key, Item value) {
    if (!dict) return nullptr;
    for (std::size_t i = 0; i < size; ++i) {
        PyObject* key_object = key(i);
        PyObject* value_object = key_object ? value(i) : nullptr;
        const bool stored = value_object && PyDict_SetItem(dict, key_object, value_object) == 0;
        Py_XDECREF(key_object);
        Py_XDECREF(value_object);
        if (!stored) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

// A new dict of `size` entries, as fill_dict makes them, in a table sized
// for all of them at once. Beyond five entries that table is of the kind
// that holds any key, even when every key is a str.
template <class Key, class Item>
PyObject* new_dict(std::size_t size, Key key, Item value) {
    return fill_dict(new_presized_dict(size), size, key, value);
}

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

// Whether converting `value` can meet a text whose bytes another value
// shares, which only a ResultConversion makes into one str object.
inline bool may_share_text(const Value& value) {
    if (value.is(ValueKind::Str)) return value.is_shared_text();
    return value.is_sequence_kind() || value.is(ValueKind::Dict);
}

// to_python for the whole result of a call, within a ResultConversion.
PyObject* result_to_python(const Value& value);

}  // namespace bse
