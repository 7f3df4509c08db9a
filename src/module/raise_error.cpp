#include "raise_error.h"

#include <Python.h>

#include "text_object.h"

namespace bse {

namespace {

const char* class_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NameNotDefined: return "NameNotDefined";
        case ErrorKind::FunctionNotDefined: return "FunctionNotDefined";
        case ErrorKind::FeatureNotAvailable: return "FeatureNotAvailable";
        case ErrorKind::NumberTooHigh: return "NumberTooHigh";
        case ErrorKind::IterableTooLong: return "IterableTooLong";
        case ErrorKind::InvalidExpression: return "InvalidExpression";
    }
    return "InvalidExpression";
}

// The names looked up on every error, made once: attribute lookups by a C
// string would make and hash a new str each time. They are names only; the
// module and its classes are looked up anew.
PyObject* package_name() {
    static PyObject* name = PyUnicode_InternFromString("simpleeval");
    return name;
}

PyObject* class_name_object(ErrorKind kind) {
    static PyObject* names[static_cast<int>(ErrorKind::InvalidExpression) + 1] = {};
    PyObject*& name = names[static_cast<int>(kind)];
    if (!name) name = PyUnicode_InternFromString(class_name(kind));
    return name;
}

// A plain module's attributes are the entries of its dict, read there with
// the name's cached hash; anything else (a missing name, which a module's
// own __getattr__ may supply, or an object other than a module put in
// sys.modules) goes through the attribute protocol.
PyObject* class_of(PyObject* package, PyObject* attribute) {
    if (PyModule_CheckExact(package)) {
        if (PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(package), attribute)) return Py_NewRef(found);
        if (PyErr_Occurred()) return nullptr;
    }
    return PyObject_GetAttr(package, attribute);
}

// The expression text as passed: the caller's own str, or a plain str copy
// of a str subclass (made without running any of the subclass's methods).
PyObject* expression_object(PyObject* passed) {
    if (!passed) {
        PyErr_SetString(PyExc_SystemError, "an error naming the expression was raised without it");
        return nullptr;
    }
    return PyUnicode_FromObject(passed);
}

PyObject* class_arguments(const EvalError& error, PyObject* passed_expression) {
    if (error.carries_name()) {
        PyObject* name = text_to_python(error.name);
        PyObject* expression = name ? expression_object(passed_expression) : nullptr;
        PyObject* arguments = expression ? PyTuple_Pack(2, name, expression) : nullptr;
        Py_XDECREF(name);
        Py_XDECREF(expression);
        return arguments;
    }
    PyObject* message = text_to_python(error.message);
    PyObject* arguments = message ? PyTuple_Pack(1, message) : nullptr;
    Py_XDECREF(message);
    return arguments;
}

void raise_object(PyObject* raised) {
    if (PyExceptionInstance_Check(raised)) {
        PyErr_SetRaisedException(Py_NewRef(raised));
    } else if (PyExceptionClass_Check(raised)) {
        PyErr_SetObject(raised, Py_None);
    } else {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    }
}

}  // namespace

void raise_eval_error(const EvalError& error, PyObject* passed_expression) {
    // The package is imported anew for every error, so that a successful
    // call never imports it, and no module or class is kept between errors.
    PyObject* package = package_name() ? PyImport_Import(package_name()) : nullptr;
    PyObject* attribute = package ? class_name_object(error.kind) : nullptr;
    PyObject* cls = attribute ? class_of(package, attribute) : nullptr;
    PyObject* arguments = cls ? class_arguments(error, passed_expression) : nullptr;
    PyObject* raised = arguments ? PyObject_Call(cls, arguments, nullptr) : nullptr;
    if (raised) raise_object(raised);
    Py_XDECREF(raised);
    Py_XDECREF(arguments);
    Py_XDECREF(cls);
    Py_XDECREF(package);
}

}  // namespace bse
