// Reading the caller's `names` dict into a NamesTable.
#pragma once

#include <Python.h>

#include "../eval/names_table.h"

namespace bse {

// Converts every entry of `names` (a dict) into `table`. Returns false with
// a Python exception set on the first bad entry. Keys and texts are viewed
// in place: the dict keeps them alive while the table is in use, because
// converting runs no Python code that could change it (every value,
// subclass or not, is read from its base type's own storage).
bool convert_names(PyObject* names, NamesTable& table);

}  // namespace bse
