/*
 * Keeps the Python callables an expression may call and runs them on converted arguments. read
 * copies the mapping into a dict of its own and hands each pair to add, which keeps strong
 * references in functions_ and files the name's position in index_. find turns a name into that
 * position and call takes the position, so a call repeats no lookup. A failure leaves a Python
 * exception set and shows as false, nullptr or a Raised error.
 */
#include "functions.h"

#include <array>

#include "names.h"
#include "to_python.h"
#include "utf8_view.h"

namespace bse {

namespace {

// The failure of a function, whose exception is set.
Result<Value> raised() { return EvalError{.kind = ErrorKind::Raised}; }

// Most functions take a few arguments: their objects are kept on the stack.
constexpr std::size_t INLINE_ARGUMENTS = 8;

// `callable` called with the arguments as new objects: its result, or
// nullptr with the exception set.
PyObject* call_with(PyObject* callable, std::span<const Value> arguments) {
    std::array<PyObject*, INLINE_ARGUMENTS> inline_objects;
    std::vector<PyObject*> spilled;
    PyObject** objects = inline_objects.data();
    // Eight arguments fit the array; a ninth moves them all to the vector.
    if (arguments.size() > INLINE_ARGUMENTS) {
        spilled.resize(arguments.size());
        objects = spilled.data();
    }
    // Counts the objects really made: if the second of three conversions fails, made is 1, the
    // call is skipped and just that one reference is released.
    std::size_t made = 0;
    while (made < arguments.size() && (objects[made] = result_to_python(arguments[made]))) ++made;
    PyObject* result = nullptr;
    if (made == arguments.size() && Py_EnterRecursiveCall(" in a function called by an expression") == 0) {
        result = PyObject_Vectorcall(callable, objects, made, nullptr);
        Py_LeaveRecursiveCall();
    }
    for (std::size_t i = 0; i < made; ++i) Py_DECREF(objects[i]);
    return result;
}

// A result no name could hold is the function's fault: its TypeError says
// which function returned what.
void refuse_result(PyObject* name, PyObject* result) {
    // Other errors, such as the ValueError for nesting too deep, pass through unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "function '%U' returned %.200s, which an expression cannot hold", name,
                 Py_TYPE(result)->tp_name);
}

}  // namespace

PythonFunctions::~PythonFunctions() {
    for (const Function& function : functions_) {
        Py_DECREF(function.name);
        Py_DECREF(function.callable);
    }
}

bool PythonFunctions::add(PyObject* name, PyObject* callable) {
    if (!PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, "functions keys must be str, not %.200s", Py_TYPE(name)->tp_name);
        return false;
    }
    if (!PyCallable_Check(callable)) {
        PyErr_Format(PyExc_TypeError, "functions['%U'] must be callable, not %.200s", name,
                     Py_TYPE(callable)->tp_name);
        return false;
    }
    PyObject* kept_name = PyUnicode_FromObject(name);  // an exact str, whose text no subclass can change
    if (!kept_name) return false;
    const std::string_view text = utf8_of(kept_name);
    // Stored before the text is tested, so that the destructor releases both references even when
    // add then fails.
    functions_.push_back({kept_name, Py_NewRef(callable)});
    if (!text.data()) return false;
    // Of two keys with equal text (possible with str subclasses) the later one wins; the view
    // stays valid because functions_ keeps both names alive.
    index_[text] = static_cast<std::uint32_t>(functions_.size() - 1);
    return true;
}

bool PythonFunctions::read(PyObject* functions) {
    PyObject* entries = PyDict_New();
    if (!entries) return false;
    bool added = PyDict_Update(entries, functions) == 0;
    Py_ssize_t position = 0;
    PyObject* name;
    PyObject* callable;
    while (added && PyDict_Next(entries, &position, &name, &callable)) added = add(name, callable);
    Py_DECREF(entries);
    return added;
}

int PythonFunctions::visit(visitproc visit, void* arg) const {
    // The names are exact strs, which can form no reference cycle, so they are not visited.
    for (const Function& function : functions_) Py_VISIT(function.callable);
    return 0;
}

std::uint32_t PythonFunctions::find(std::string_view name) const {
    const auto found = index_.find(name);
    return found == index_.end() ? NOT_FOUND : found->second;
}

Result<Value> PythonFunctions::call(std::uint32_t index, std::span<Value> arguments) const {
    const Function& function = functions_[index];
    PyObject* result = call_with(function.callable, arguments);
    if (!result) return raised();
    Value value;
    const bool held = owned_value_of(result, value);
    // Reads the type name from result, so it must run before the reference is dropped.
    if (!held) refuse_result(function.name, result);
    Py_DECREF(result);
    if (!held) return raised();
    return value;
}

}  // namespace bse
