#include "dict_layout.h"

namespace bse {

namespace {

// Whether text_entries_in_place sees what PyDict_Next sees, on a dict with a
// deleted entry among its entries.
bool reading_agrees() {
    PyObject* dict = Py_BuildValue("{sisisi}", "a", 1, "b", 2, "c", 3);
    bool agrees = dict && PyDict_DelItemString(dict, "b") == 0 && PyDict_SetItemString(dict, "d", Py_None) == 0;
    if (agrees) {
        Py_ssize_t position = 0;
        PyObject* key;
        PyObject* object;
        for (const DictTextEntry& entry : text_entries_in_place(dict)) {
            if (!entry.value) continue;
            agrees = agrees && PyDict_Next(dict, &position, &key, &object) && key == entry.key && object == entry.value;
        }
        agrees = agrees && position > 0 && !PyDict_Next(dict, &position, &key, &object);
    }
    Py_XDECREF(dict);
    PyErr_Clear();
    return agrees;
}

// Whether a value filled in place into a copy of a pattern is what the
// copy's lookups find, leaves the pattern as it was, and has the copy
// tracked by the garbage collector when it is a container.
bool filling_agrees() {
    PyObject* pattern = Py_BuildValue("{sOsO}", "a", Py_None, "b", Py_None);
    PyObject* copy = pattern ? PyDict_Copy(pattern) : nullptr;
    PyObject* filled = PyList_New(0);
    const std::span<DictTextEntry> entries = copy ? text_entries_in_place(copy) : std::span<DictTextEntry>();
    bool agrees = filled && entries.size() == 2;
    if (agrees) {
        fill_entry_in_place(copy, entries[1], Py_NewRef(filled));
        agrees = PyDict_GetItemString(copy, "b") == filled && PyDict_GetItemString(copy, "a") == Py_None &&
                 PyDict_GetItemString(pattern, "b") == Py_None && PyObject_GC_IsTracked(copy) &&
                 PyDict_Size(copy) == 2 && Py_REFCNT(filled) == 2;
    }
    Py_XDECREF(filled);
    Py_XDECREF(copy);
    Py_XDECREF(pattern);
    PyErr_Clear();
    return agrees;
}

}  // namespace

void confirm_dict_layout() { dict_layout_detail::confirmed = reading_agrees() && filling_agrees(); }

}  // namespace bse
