// The frame around each entry point that keeps C++ exceptions from the
// interpreter.
#pragma once

#include <Python.h>

#include <exception>
#include <new>

namespace bse {

// `run()`, its result returned; a C++ exception that escapes it becomes a
// Python exception instead (MemoryError for bad_alloc, SystemError with the
// fault's text for any other) and the result is nullptr.
template <class Run>
PyObject* guarded_call(Run run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& fault) {
        PyErr_SetString(PyExc_SystemError, fault.what());
        return nullptr;
    }
}

}  // namespace bse
