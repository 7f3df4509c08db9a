/*
 * Compares the running interpreter with the main one and sets ImportError when they differ.
 */
#include "main_interpreter.h"

namespace bse {

bool in_main_interpreter(const char* module_name) {
    if (PyInterpreterState_Get() == PyInterpreterState_Main()) return true;
    PyErr_Format(PyExc_ImportError, "%s does not support sub-interpreters", module_name);
    return false;
}

}  // namespace bse
