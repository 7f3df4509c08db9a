#include "raise_error.h"

#include <Python.h>

#include "../core/utf8.h"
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
        case ErrorKind::InvalidExpression:
        // Python's own classes, which the Evaluator raises itself, and an
        // exception set already, which is kept.
        case ErrorKind::IndexError:
        case ErrorKind::KeyError:
        case ErrorKind::TypeError:
        case ErrorKind::ValueError:
        case ErrorKind::Raised:
            return "InvalidExpression";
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

PyObject* position_attribute() {
    static PyObject* name = PyUnicode_InternFromString("position");
    return name;
}

PyObject* phase_attribute() {
    static PyObject* name = PyUnicode_InternFromString("phase");
    return name;
}

PyObject* phase_object(ErrorPhase phase) {
    static PyObject* text = PyUnicode_InternFromString("text");
    static PyObject* evaluation = PyUnicode_InternFromString("evaluation");
    return phase == ErrorPhase::Text ? text : evaluation;
}

// The error's place in characters of `text`, where Python code counts:
// the UTF-8 bytes before it that start a character. None for no place.
PyObject* position_object(const EvalError& error, std::string_view text) {
    if (!error.has_position()) return Py_NewRef(Py_None);
    return PyLong_FromSize_t(count_chars(text.substr(0, error.position)));
}

// Gives an instance `position` and `phase`; false with the exception set
// when either cannot be set. Anything other than an instance is raised as
// it would be without them.
bool place(PyObject* raised, const EvalError& error, std::string_view text) {
    if (!PyExceptionInstance_Check(raised)) return true;
    PyObject* position = position_object(error, text);
    PyObject* phase = phase_object(error.phase);
    const bool placed = position && phase && position_attribute() && phase_attribute() &&
                        PyObject_SetAttr(raised, position_attribute(), position) == 0 &&
                        PyObject_SetAttr(raised, phase_attribute(), phase) == 0;
    Py_XDECREF(position);
    return placed;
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

// What the class of the error's kind returns when called with its texts: a
// new reference, or nullptr with the failing step's exception set.
PyObject* eval_error_object(const EvalError& error, PyObject* passed_expression) {
    // The package is imported anew for every error, so that a successful
    // call never imports it, and no module or class is kept between errors.
    PyObject* package = package_name() ? PyImport_Import(package_name()) : nullptr;
    PyObject* attribute = package ? class_name_object(error.kind) : nullptr;
    PyObject* cls = attribute ? class_of(package, attribute) : nullptr;
    PyObject* arguments = cls ? class_arguments(error, passed_expression) : nullptr;
    PyObject* made = arguments ? PyObject_Call(cls, arguments, nullptr) : nullptr;
    Py_XDECREF(arguments);
    Py_XDECREF(cls);
    Py_XDECREF(package);
    return made;
}

}  // namespace

void raise_eval_error(const EvalError& error, PyObject* passed_expression) {
    if (error.kind == ErrorKind::Raised) return;
    PyObject* made = eval_error_object(error, passed_expression);
    if (made) raise_object(made);
    Py_XDECREF(made);
}

void raise_placed_eval_error(const EvalError& error, PyObject* passed_expression, std::string_view text) {
    if (error.kind == ErrorKind::Raised) return;
    raise_placed(eval_error_object(error, passed_expression), error, text);
}

void raise_placed(PyObject* made, const EvalError& error, std::string_view text) {
    if (made && place(made, error, text)) raise_object(made);
    Py_XDECREF(made);
}

}  // namespace bse
