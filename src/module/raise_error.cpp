#include "raise_error.h"

#include <Python.h>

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

PyObject* text_object(const std::string& text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

PyObject* class_arguments(const EvalError& error) {
    if (error.carries_name()) {
        PyObject* name = text_object(error.name);
        PyObject* expression = name ? text_object(error.expression) : nullptr;
        PyObject* arguments = expression ? PyTuple_Pack(2, name, expression) : nullptr;
        Py_XDECREF(name);
        Py_XDECREF(expression);
        return arguments;
    }
    PyObject* message = text_object(error.message);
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

void raise_eval_error(EvalError&& error) {
    // Nothing is cached: the package is imported anew for every error, so a
    // successful call never imports it.
    PyObject* package_name = PyUnicode_FromString("simpleeval");
    PyObject* package = package_name ? PyImport_Import(package_name) : nullptr;
    PyObject* cls = package ? PyObject_GetAttrString(package, class_name(error.kind)) : nullptr;
    PyObject* arguments = cls ? class_arguments(error) : nullptr;
    PyObject* raised = arguments ? PyObject_Call(cls, arguments, nullptr) : nullptr;
    if (raised) raise_object(raised);
    Py_XDECREF(raised);
    Py_XDECREF(arguments);
    Py_XDECREF(cls);
    Py_XDECREF(package);
    Py_XDECREF(package_name);
}

}  // namespace bse
