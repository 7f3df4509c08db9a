#include "to_python.h"

#include <cstdint>
#include <unordered_map>

#include "../core/stack_guard.h"
#include "big_int_bridge.h"
#include "raise_error.h"
#include "text_object.h"

namespace bse {

namespace {

PyObject* convert(const Value& value);

// Calls `builtins.<name>(argument)`, looking the callable up anew each time
// so that a replacement installed by the user is honoured. Steals `argument`.
PyObject* call_builtins(const char* name, PyObject* argument) {
    if (!argument) return nullptr;
    PyObject* result = nullptr;
    PyObject* module_name = PyUnicode_FromString("builtins");
    PyObject* module = module_name ? PyImport_Import(module_name) : nullptr;
    PyObject* callable = module ? PyObject_GetAttrString(module, name) : nullptr;
    if (callable) result = PyObject_CallOneArg(callable, argument);
    Py_XDECREF(callable);
    Py_XDECREF(module);
    Py_XDECREF(module_name);
    Py_DECREF(argument);
    return result;
}

template <SequenceKind KIND>
PyObject* elements_to_python(const Elements& elements) {
    return new_sequence<KIND>(elements.size(), [&](std::size_t i) { return convert(elements[i]); });
}

PyObject* entries_to_dict(const Entries& entries) {
    return new_dict(
        entries.size(), [&](std::size_t i) { return convert(entries[i].key); },
        [&](std::size_t i) { return convert(entries[i].value); });
}

thread_local ResultConversion* open_conversion = nullptr;

PyObject* str_to_python(const Value& text) {
    if (open_conversion && text.is_shared_text()) return open_conversion->text_object(text);
    return text_to_python(text.as_str());
}

PyObject* convert_one(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return Py_NewRef(value.as_bool() ? Py_True : Py_False);
        case ValueKind::Int:
            return PyLong_FromLongLong(value.as_int());
        case ValueKind::Int128:
            return int128_to_python(value.as_int128());
        case ValueKind::BigInt:
            return call_builtins("int", big_integer_to_python(value.as_big()));
        case ValueKind::Float:
            return PyFloat_FromDouble(value.as_float());
        case ValueKind::Str:
            return str_to_python(value);
        case ValueKind::None:
            return Py_NewRef(Py_None);
        case ValueKind::List:
            return elements_to_python<SequenceKind::List>(value.elements());
        case ValueKind::Tuple:
            return elements_to_python<SequenceKind::Tuple>(value.elements());
        case ValueKind::Dict:
            return entries_to_dict(value.entries());
        case ValueKind::Set:
            return call_builtins("set", elements_to_python<SequenceKind::List>(value.elements()));
    }
    PyErr_SetString(PyExc_SystemError, "unknown value kind");
    return nullptr;
}

bool is_container(const Value& value) {
    return value.is_sequence_kind() || value.is(ValueKind::Dict);
}

// Null with no exception set when the stack runs short: the refusal is
// raised once the conversion has unwound, since raising it runs Python code
// that needs more stack than is left here.
PyObject* convert(const Value& value) {
    if (is_container(value) && stack_exhausted()) [[unlikely]] return nullptr;
    return convert_one(value);
}

}  // namespace

ResultConversion::ResultConversion() {
    if (!open_conversion) open_conversion = this;  // else a call made while converting an outer result
}

ResultConversion::~ResultConversion() {
    if (open_conversion == this) open_conversion = nullptr;  // also when a std::bad_alloc leaves
    for (auto& [bytes, entry] : entries_) Py_DECREF(entry.object);
}

PyObject* ResultConversion::text_object(const Value& text) {
    const auto found = entries_.find(text.as_str().data());
    if (found != entries_.end() && found->second.text.as_str().size() == text.as_str().size())
        return Py_NewRef(found->second.object);
    PyObject* object = text_to_python(text.as_str());
    if (object && found == entries_.end()) entries_.emplace(text.as_str().data(), Entry{clone(text), Py_NewRef(object)});
    return object;
}

PyObject* result_to_python(const Value& value) {
    // One value shares its text with nothing, and needs no stack check: a
    // scalar's conversion sets its own error when it fails.
    if (!is_container(value)) return convert_one(value);
    const ResultConversion conversion;
    return to_python(value);
}

PyObject* to_python(const Value& value) {
    // A scalar's conversion sets its own error when it fails.
    if (!is_container(value)) return convert_one(value);
    PyObject* result = convert(value);
    if (!result && !PyErr_Occurred()) raise_eval_error(too_deeply_nested());
    return result;
}

}  // namespace bse
