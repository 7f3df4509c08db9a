// Reading the caller's `names` dict into a NamesTable.
#pragma once

#include <Python.h>

#include "../eval/names_table.h"

namespace bse {

// The names table of the current call. Every call on a thread reuses the
// same storage; a nested call (made from Python code that a call runs while
// converting its result: a replaced builtins.int, a str subclass's hash)
// gets a table of its own. Here at the boundary, because only Python code
// re-enters a call.
class NamesTableLease {
public:
    NamesTableLease();
    ~NamesTableLease();
    NamesTableLease(const NamesTableLease&) = delete;
    NamesTableLease& operator=(const NamesTableLease&) = delete;

    NamesTable& table() { return *table_; }

private:
    NamesTable* table_;
};

// Checks every entry of `names` (a dict) and adds it to `table`, whose
// lookups convert the values of the names an expression reads. Returns
// false with a Python exception set on the first bad entry. Keys, values and
// texts are borrowed: the dict keeps them alive while the table is in use,
// because neither the check nor the conversion runs Python code that could
// change it (every value, subclass or not, is read from its base type's own
// storage), nor does the walk that looks names up.
bool convert_names(PyObject* names, NamesTable& table);

// The object of `names` behind a handle that convert_names gave the table.
inline PyObject* object_of(const void* handle) { return static_cast<PyObject*>(const_cast<void*>(handle)); }

}  // namespace bse
