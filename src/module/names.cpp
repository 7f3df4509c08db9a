#include "names.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "../core/limits.h"
#include "../core/stack_guard.h"
#include "../eval/member_index.h"
#include "big_int_bridge.h"
#include "private_layouts.h"
#include "python_compat.h"
#include "utf8_view.h"

namespace bse {

namespace {

// The names of this thread that no call holds, if any. A plain pointer:
// a thread_local with a destructor is reached through a call on every use.
thread_local PythonNames* idle_names = nullptr;

// Frees the idle names when the thread ends (they hold no references).
struct IdleNamesOwner {
    ~IdleNamesOwner() {
        delete idle_names;
        idle_names = nullptr;
    }
};

// Whether converting the object to a Value and back gives an equal object
// of its own type, without calling Python code: an exact str, float or bool,
// None, or an exact int of one digit (a bigger one may be a big integer,
// whose conversion back calls `builtins.int`). Only for a checked object.
bool is_its_own_value(PyObject* object) {
    const PyTypeObject* type = Py_TYPE(object);
    if (type == &PyLong_Type) return PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(object));
    return type == &PyUnicode_Type || type == &PyFloat_Type || type == &PyBool_Type || object == Py_None;
}

[[gnu::noinline]] PythonNames* new_names() {
    thread_local IdleNamesOwner owner;  // made at the thread's first names
    (void)owner;
    return new PythonNames();
}

// The thread's names keep their storage between calls, unless a huge
// `names` dict grew it beyond this many entries.
constexpr std::size_t KEPT_ENTRIES_LIMIT = 4096;

// PyLong_AsLongAndOverflow reads an int subclass's own digits too; only a
// non-int would go through __index__, and no non-int gets here. A compact
// int (one digit, the common case) is read inline.
[[gnu::always_inline]] inline bool convert_int(PyObject* integer, Value& out) {
    const auto* object = reinterpret_cast<PyLongObject*>(integer);
    if (PyUnstable_Long_IsCompact(object)) {
        out = Value::integer(PyUnstable_Long_CompactValue(object));
        return true;
    }
    int overflow = 0;
    const long small = PyLong_AsLongAndOverflow(integer, &overflow);
    if (overflow == 0) {
        if (small == -1 && PyErr_Occurred()) return false;
        out = Value::integer(small);
        return true;
    }
    return int_to_value(integer, out);
}

bool convert_text(PyObject* text, Value& out) {
    const std::string_view view = utf8_of(text);  // its UTF-8 was made by the check
    if (!view.data()) return false;
    out = Value::borrowed_text(view);
    return true;
}

// Exact types first, then subclasses (whose tests cost a walk of the type's
// bases), each read from the base type's own storage: nothing a subclass
// defines (__float__, __str__, __index__ ...) runs, so reading `names` runs
// no Python code. Only for an object that check_value accepted.
// Inline into its callers: a call would cost fast_eval's every name.
[[gnu::always_inline]] inline bool convert_value(PyObject* object, Value& out) {
    PyTypeObject* type = Py_TYPE(object);
    if (type == &PyLong_Type) return convert_int(object, out);
    if (type == &PyUnicode_Type) return convert_text(object, out);
    if (type == &PyFloat_Type) {
        out = Value::floating(PyFloat_AS_DOUBLE(object));
        return true;
    }
    if (object == Py_None) {
        out = Value::none();
        return true;
    }
    if (type == &PyBool_Type) {
        out = Value::boolean(object == Py_True);
        return true;
    }
    if (PyFloat_Check(object)) {
        out = Value::floating(PyFloat_AS_DOUBLE(object));
        return true;
    }
    if (PyLong_Check(object)) return convert_int(object, out);
    return convert_text(object, out);
}

// A list, tuple, dict, set or frozenset, or a subclass of one whose
// members are read from its own storage (a set's iterator is the set's).
bool is_container(PyObject* object) {
    if (PyList_Check(object) || PyTuple_Check(object) || PyDict_Check(object)) return true;
    return PyAnySet_Check(object) && Py_TYPE(object)->tp_iter == PySet_Type.tp_iter;
}

// Whether convert_value can read the object: None, bool, int, float or str
// (or a subclass), a str with no lone surrogate; with `containers`, also
// one that is_container accepts, whose members container_value checks.
// Sets the error otherwise.
bool check_value(PyObject* object, bool containers) {
    PyTypeObject* type = Py_TYPE(object);
    if (object == Py_None || type == &PyLong_Type || type == &PyFloat_Type || type == &PyBool_Type) return true;
    if (PyUnicode_Check(object)) return utf8_of(object).data() != nullptr;
    if (PyLong_Check(object) || PyFloat_Check(object)) return true;
    if (containers && is_container(object)) return true;
    PyErr_SetString(PyExc_TypeError, "names values must be primitives");
    return false;
}

// A checked value can fail to convert only for want of memory.
[[gnu::always_inline]] inline void convert_checked(PyObject* object, Value& out) {
    if (convert_value(object, out)) return;
    PyErr_Clear();
    throw std::bad_alloc();
}

// The key's text, or a null data pointer with TypeError or the encoding
// error set.
std::string_view convert_key(PyObject* key) {
    if (PyUnicode_Check(key)) return utf8_of(key);
    PyObject* qualname = PyType_GetQualName(Py_TYPE(key));
    if (qualname) {
        PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to 'PyString'", qualname);
        Py_DECREF(qualname);
    }
    return {};
}

bool is_ascii_str(PyObject* object) {
    return Py_TYPE(object) == &PyUnicode_Type && PyUnicode_IS_COMPACT_ASCII(object);
}

// The common kinds are taken inline, the rest by the functions above:
// calls would cost a third of an entry.
[[gnu::always_inline]] inline std::string_view key_text(PyObject* key) {
    if (is_ascii_str(key))
        return {static_cast<const char*>(PyUnicode_DATA(key)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(key))};
    return convert_key(key);
}

[[gnu::always_inline]] inline bool value_is_readable(PyObject* object, bool containers) {
    const PyTypeObject* type = Py_TYPE(object);
    return type == &PyLong_Type || type == &PyFloat_Type || is_ascii_str(object) || type == &PyBool_Type ||
           object == Py_None || check_value(object, containers);
}

// The entry's name, or a null data pointer with the error set.
[[gnu::always_inline]] inline std::string_view checked_name(PyObject* key, PyObject* object, bool containers) {
    const std::string_view name = key_text(key);
    if (!name.data() || !value_is_readable(object, containers)) return {};
    return name;
}

bool container_value(PyObject* object, Value& out, std::size_t depth);

[[gnu::cold]] bool refuse_depth() {
    PyErr_SetString(PyExc_ValueError, "names values nest too deeply");
    return false;
}

// A member of a container, or a container itself at `depth`: texts are
// copied, because a function called during the walk may change the
// container that holds them.
bool member_value(PyObject* object, Value& out, std::size_t depth) {
    if (is_container(object)) return container_value(object, out, depth);
    if (!check_value(object, false)) return false;
    convert_checked(object, out);
    if (out.is_borrowed_text()) out = Value::owned_text(out);
    return true;
}

bool members_of_sequence(PyObject* sequence, Elements& members, std::size_t depth) {
    const bool is_list = PyList_Check(sequence);
    const Py_ssize_t size = is_list ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence);
    members.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = is_list ? PyList_GET_ITEM(sequence, i) : PyTuple_GET_ITEM(sequence, i);
        if (!member_value(item, members[static_cast<std::size_t>(i)], depth + 1)) return false;
    }
    return true;
}

bool dict_value(PyObject* dict, Value& out, std::size_t depth) {
    DictBuilder entries(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* item;
    while (PyDict_Next(dict, &position, &key, &item)) {
        Value key_value;
        Value item_value;
        if (!member_value(key, key_value, depth + 1) || !member_value(item, item_value, depth + 1)) return false;
        if (!entries.add(std::move(key_value), std::move(item_value))) return refuse_depth();
    }
    out = entries.finish();
    return true;
}

bool set_value(PyObject* set, Value& out, std::size_t depth) {
    SetBuilder members(static_cast<std::size_t>(PySet_GET_SIZE(set)));
    PyObject* iterator = PyObject_GetIter(set);
    if (!iterator) return false;
    bool read = true;
    while (PyObject* member = PyIter_Next(iterator)) {
        Value member_value_read;
        read = member_value(member, member_value_read, depth + 1) &&
               (members.add(std::move(member_value_read)) || refuse_depth());
        Py_DECREF(member);
        if (!read) break;
    }
    Py_DECREF(iterator);
    if (!read || PyErr_Occurred()) return false;
    out = members.finish();
    return true;
}

// A container as a Value, read from its storage (nothing of a subclass
// runs) down to MAX_NESTING_DEPTH levels; false with the error set.
bool container_value(PyObject* object, Value& out, std::size_t depth) {
    if (depth > MAX_NESTING_DEPTH || stack_exhausted()) return refuse_depth();
    if (PyDict_Check(object)) return dict_value(object, out, depth);
    if (PyAnySet_Check(object)) return set_value(object, out, depth);
    Elements members;
    if (!members_of_sequence(object, members, depth)) return false;
    out = PyList_Check(object) ? Value::list(std::move(members)) : Value::tuple(std::move(members));
    return true;
}

}  // namespace

bool owned_value_of(PyObject* object, Value& out) { return member_value(object, out, 0); }

// Inline: a call would cost a third of an entry.
[[gnu::always_inline]] inline bool PythonNames::add_entry(PyObject* key, PyObject* object) {
    const std::string_view name = checked_name(key, object, containers_);
    if (!name.data()) return false;
    add(name, object);
    return true;
}

// A str subclass key can share its text with an exact str key of the same
// dict (its own __hash__ or __eq__ keeps the two apart), and the
// interpreter's own lookup of the name finds the exact key. The table lets
// a later entry win, so the subclass keys' entries go in first and the
// exact keys' after them; every entry is still checked in the dict's order.
[[gnu::noinline]] bool PythonNames::add_entries_exact_keys_last(PyObject* names) {
    clear();
    std::vector<std::pair<std::string_view, PyObject*>> exact_entries;
    exact_entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(names)));
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* object;
    while (PyDict_Next(names, &position, &key, &object)) {
        const std::string_view name = checked_name(key, object, containers_);
        if (!name.data()) return false;
        if (Py_TYPE(key) == &PyUnicode_Type) {
            exact_entries.emplace_back(name, object);
        } else {
            add(name, object);
        }
    }
    for (const auto& [name, exact_object] : exact_entries) add(name, exact_object);
    index_.allow_repeated_texts();
    return true;
}

bool PythonNames::add_entries(PyObject* names) {
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* object;
    while (PyDict_Next(names, &position, &key, &object)) {
        if (Py_TYPE(key) != &PyUnicode_Type && PyUnicode_Check(key)) [[unlikely]]
            return add_entries_exact_keys_last(names);
        if (!add_entry(key, object)) return false;
    }
    return true;
}

bool PythonNames::read(PyObject* names, NameValues values) {
    containers_ = values == NameValues::WithContainers;
    const Py_ssize_t count = PyDict_GET_SIZE(names);
    if (count == 0) return true;
    index_.reserve(static_cast<std::size_t>(count));
    const std::span<const DictTextEntry> entries =
        dict_layout_confirmed() ? text_entries_in_place(names) : std::span<const DictTextEntry>();
    if (entries.empty()) {
        if (!add_entries(names)) return false;
    } else {
        for (const DictTextEntry& entry : entries)
            if (entry.value && !add_entry(entry.key, entry.value)) return false;
    }
    index_.seal();
    return !containers_ || convert_containers();
}

// Containers are converted whole when read, so that nothing a function
// called during the walk does to them reaches the walk.
bool PythonNames::convert_containers() {
    for (std::uint32_t position = 0; position < index_.size(); ++position) {
        Entry& entry = index_.at(position);
        if (!is_container(entry.object)) continue;
        if (!container_value(entry.object, entry.value, 0)) return false;
        entry.converted = true;
    }
    return true;
}

// A table belongs to one call, which reads a name's value mostly once: the
// conversion is the common path.
Value* PythonNames::find(std::string_view name, std::uint32_t& hint) {
    const std::uint32_t found = index_.position(name, hint);
    if (found == NameIndex<Entry>::NOT_FOUND) [[unlikely]] return nullptr;
    Entry& entry = index_.at(found);
    if (!entry.converted) [[likely]] {
        convert_checked(entry.object, entry.value);
        entry.converted = true;
    }
    return &entry.value;
}

PyObject* PythonNames::own_object(std::string_view name, std::uint32_t& hint) const {
    const std::uint32_t found = index_.position(name, hint);
    if (found == NameIndex<Entry>::NOT_FOUND) return nullptr;
    PyObject* object = index_.at(found).object;
    return is_its_own_value(object) ? object : nullptr;
}

// A call takes the idle names, or new ones when an outer call holds them.
// Names given back become the idle ones, unless there are some already.
NamesLease::NamesLease() : names_(idle_names) {
    if (names_) [[likely]] {
        idle_names = nullptr;
        return;
    }
    names_ = new_names();
}

NamesLease::~NamesLease() {
    if (idle_names || names_->capacity() > KEPT_ENTRIES_LIMIT) {
        delete names_;
        return;
    }
    names_->clear();
    idle_names = names_;
}

}  // namespace bse
