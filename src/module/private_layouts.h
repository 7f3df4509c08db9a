// Every use of the interpreter's private layouts, behind one gate. A
// `names` dict is nearly always a combined table of exact str keys, whose
// entries lie in one array after the hash index; so is the copy of a dict
// display's pattern. PyDict_Next costs as much per entry as checking a
// `names` entry does, and PyDict_SetItem costs a display result most of its
// build. An int's digits are repacked into GMP's limbs and back
// (int_digits.h), which 3.12 and 3.13 offer no public way to reach.
//
// These mirror the dict layout of CPython 3.12 to 3.15 and the int layout
// of 3.12 and 3.13 (default build), the versions they were checked on
// (BSE_PRIVATE_DICT_LAYOUT, BSE_PRIVATE_INT_LAYOUT, python_compat.h), and
// confirm_private_layouts() checks them once at import against the public
// API before anything reads or writes a dict or an int this way. On any
// other version, or when a check fails, or BRON_SIMPLEEVAL_PORTABLE=1 asks
// for it, every caller takes the public route.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "../core/value.h"
#include "int_digits.h"
#include "python_compat.h"

namespace bse {

// Checks the layouts, once, at import.
void confirm_private_layouts();

struct DictKeysHead {
    Py_ssize_t refcnt;
    std::uint8_t log2_size;
    std::uint8_t log2_index_bytes;
    std::uint8_t kind;  // 1: every key an exact str, entries of two words
    std::uint32_t version;
    Py_ssize_t usable;
    Py_ssize_t entries;  // used entries, deleted ones (a null value) among them
};
inline constexpr std::uint8_t DICT_KEYS_UNICODE = 1;

struct DictTextEntry {
    PyObject* key;
    PyObject* value;  // null for a deleted entry
};

namespace layout_detail {
inline bool dicts_confirmed = false;
inline bool ints_confirmed = false;
}  // namespace layout_detail

// Read on every call that has names: inline.
inline bool dict_layout_confirmed() { return layout_detail::dicts_confirmed; }
inline bool int_layout_confirmed() { return layout_detail::ints_confirmed; }

// The entries of a combined table of str keys, in insertion order; empty for
// a dict of any other form (split, or with keys other than exact strs).
// Only once the layout is confirmed.
inline std::span<DictTextEntry> text_entries_in_place(PyObject* dict) {
#if BSE_PRIVATE_DICT_LAYOUT
    const auto* object = reinterpret_cast<const PyDictObject*>(dict);
    if (object->ma_values) return {};
    auto* keys = reinterpret_cast<DictKeysHead*>(object->ma_keys);
    if (keys->kind != DICT_KEYS_UNICODE) return {};
    char* index = reinterpret_cast<char*>(keys) + sizeof(DictKeysHead);
    auto* entries = reinterpret_cast<DictTextEntry*>(index + (std::size_t{1} << keys->log2_index_bytes));
    return {entries, static_cast<std::size_t>(keys->entries)};
#else
    (void)dict;
    return {};
#endif
}

// Gives `entry` of `dict` the value `value` (a new reference, taken over)
// in place of the one it had, as PyDict_SetItem of its own key would, for a
// dict that no one else has seen yet: a new copy keeps no version that a
// cache or watcher relies on. A dict holding a container is tracked by the
// garbage collector, as PyDict_SetItem would have it.
inline void fill_entry_in_place(PyObject* dict, DictTextEntry& entry, PyObject* value) {
    PyObject* replaced = entry.value;
    entry.value = value;
    Py_DECREF(replaced);
    if (PyObject_IS_GC(value) && !PyObject_GC_IsTracked(dict)) PyObject_GC_Track(dict);
}

// The same, or empty while the layout is not confirmed: what every reader
// of a caller's dict asks.
inline std::span<DictTextEntry> confirmed_text_entries(PyObject* dict) {
    return dict_layout_confirmed() ? text_entries_in_place(dict) : std::span<DictTextEntry>();
}

// A new empty dict with room for `size` entries, or nullptr with the
// exception set. Beyond five entries its table is of the kind that holds
// any key, even when every key is a str.
inline PyObject* new_presized_dict(std::size_t size) {
#if BSE_PRIVATE_DICT_LAYOUT
    return _PyDict_NewPresized(static_cast<Py_ssize_t>(size));
#else
    (void)size;
    return PyDict_New();
#endif
}

#if BSE_PRIVATE_INT_LAYOUT
// The value of an int (or of a subclass of int) read from its own digits;
// the narrowest of Int, Int128 and BigInt. Only once the int layout is
// confirmed.
Value int_value_in_place(PyObject* integer);
// A new exact int written digit by digit, for values outside the 64-bit
// range; nullptr with an exception set on failure. Only once the int
// layout is confirmed.
PyObject* int_in_place(IntLimbs integer);
#endif

}  // namespace bse
