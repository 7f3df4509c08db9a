// Dicts read and filled in place. PyDict_Next costs as much per entry as
// checking a `names` entry does, and PyDict_SetItem costs a display result
// most of its build. A `names` dict is nearly always a combined table of
// exact str keys, whose entries lie in one array after the hash index; so
// is the copy of a dict display's pattern. The interpreter keeps that layout
// private: these mirror it as it is in 3.12 and 3.13 (default build), and
// confirm_dict_layout() checks it once against the public API before
// anything reads or fills a dict this way.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace bse {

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

// Checks the layout, once, at import.
void confirm_dict_layout();

namespace dict_layout_detail {
inline bool confirmed = false;
}  // namespace dict_layout_detail

// Read on every call that has names: inline.
inline bool dict_layout_confirmed() { return dict_layout_detail::confirmed; }

// The entries of a combined table of str keys, in insertion order; empty for
// a dict of any other form (split, or with keys other than exact strs).
// Only once the layout is confirmed.
inline std::span<DictTextEntry> text_entries_in_place(PyObject* dict) {
    const auto* object = reinterpret_cast<const PyDictObject*>(dict);
    if (object->ma_values) return {};
    auto* keys = reinterpret_cast<DictKeysHead*>(object->ma_keys);
    if (keys->kind != DICT_KEYS_UNICODE) return {};
    char* index = reinterpret_cast<char*>(keys) + sizeof(DictKeysHead);
    auto* entries = reinterpret_cast<DictTextEntry*>(index + (std::size_t{1} << keys->log2_index_bytes));
    return {entries, static_cast<std::size_t>(keys->entries)};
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

}  // namespace bse
