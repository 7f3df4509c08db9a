#include "names.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "../core/limits.h"
#include "../core/stack_guard.h"
#include "../eval/compare.h"
#include "../eval/member_index.h"
#include "../eval/subscript.h"
#include "big_int_bridge.h"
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

// A name that misses its hint is looked for by a scan of the dict's own
// entries up to this many; a larger dict is indexed instead.
constexpr std::size_t SCANNED_IN_PLACE = 8;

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

// Told by the type's flags, where the set test walks a subclass's bases:
// containers are tested for it first.
bool is_list_or_tuple(PyObject* object) { return PyList_Check(object) || PyTuple_Check(object); }

// A list, tuple, dict, set or frozenset, or a subclass of one whose
// members are read from its own storage (a set's iterator is the set's).
bool is_container(PyObject* object) {
    if (is_list_or_tuple(object) || PyDict_Check(object)) return true;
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
    // Before the float test, which walks the type's bases: a container
    // is told by its type's flags.
    if (containers && is_container(object)) return true;
    if (PyLong_Check(object) || PyFloat_Check(object)) return true;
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

// The text of a compact ASCII str, where it lies.
[[gnu::always_inline]] inline std::string_view ascii_text(PyObject* text) {
    return {static_cast<const char*>(PyUnicode_DATA(text)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
}

// The common kinds are taken inline, the rest by the functions above:
// calls would cost a third of an entry.
[[gnu::always_inline]] inline std::string_view key_text(PyObject* key) {
    return is_ascii_str(key) ? ascii_text(key) : convert_key(key);
}

// Whether the dict key `key`, an exact str, has the text `name`; an ASCII
// one (nearly every name) is read inline.
[[gnu::noinline]] bool non_ascii_key_is(PyObject* key, std::string_view name) {
    return texts_equal(utf8_of(key), name);
}

[[gnu::always_inline]] inline bool key_is(PyObject* key, std::string_view name) {
    if (PyUnicode_IS_COMPACT_ASCII(key)) [[likely]] return texts_equal(ascii_text(key), name);
    return non_ascii_key_is(key, name);
}

// An exact int, float, bool, ASCII str or None: what names nearly always
// hold, readable at once.
[[gnu::always_inline]] inline bool is_common_scalar(PyObject* object) {
    const PyTypeObject* type = Py_TYPE(object);
    return type == &PyLong_Type || type == &PyFloat_Type || is_ascii_str(object) || type == &PyBool_Type ||
           object == Py_None;
}

// A name or member that is a container. Most are common scalars, passed
// over here without the container test, which walks a scalar type's bases.
[[gnu::always_inline]] inline bool is_container_name(PyObject* object) {
    return !is_common_scalar(object) && is_container(object);
}

[[gnu::always_inline]] inline bool value_is_readable(PyObject* object, bool containers) {
    return is_common_scalar(object) || check_value(object, containers);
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
    // Most members are common scalars, which need none of the subclass
    // tests (walks of the type's bases) that is_container makes.
    if (!is_common_scalar(object)) {
        if (is_container(object)) return container_value(object, out, depth);
        if (!check_value(object, false)) return false;
    }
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

// A dict whose keys are all exact strs (a record, nearly always) has no two
// keys the language holds equal: its entries go in as they are, without
// the builder's search for an equal key.
bool record_value(std::span<const DictTextEntry> in_place, std::size_t size, Value& out, std::size_t depth) {
    Entries entries;
    entries.reserve(size);
    for (const DictTextEntry& entry : in_place) {
        if (!entry.value) continue;
        DictEntry& added = entries.emplace_back();
        if (!member_value(entry.key, added.key, depth + 1) || !member_value(entry.value, added.value, depth + 1))
            return false;
    }
    out = Value::dict(std::move(entries));
    return true;
}

bool dict_value(PyObject* dict, Value& out, std::size_t depth) {
    const auto size = static_cast<std::size_t>(PyDict_GET_SIZE(dict));
    const std::span<const DictTextEntry> in_place = confirmed_text_entries(dict);
    if (!in_place.empty()) return record_value(in_place, size, out, depth);
    DictBuilder entries(size);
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
    if (!is_list_or_tuple(object)) return set_value(object, out, depth);
    Elements members;
    if (!members_of_sequence(object, members, depth)) return false;
    out = PyList_Check(object) ? Value::list(std::move(members)) : Value::tuple(std::move(members));
    return true;
}

// --- checking containers that are read later, where the walk reaches ---

bool check_container(PyObject* object, std::size_t depth);

bool check_uncommon_member(PyObject* object, std::size_t depth) {
    if (is_container(object)) return check_container(object, depth);
    return check_value(object, false);
}

// A member as member_value would read it, refused as it would refuse it,
// without converting it. The common scalars inline: a call would cost
// most of their check.
[[gnu::always_inline]] inline bool check_member(PyObject* object, std::size_t depth) {
    return is_common_scalar(object) || check_uncommon_member(object, depth);
}

bool check_dict(PyObject* dict, std::size_t depth) {
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* item;
    while (PyDict_Next(dict, &position, &key, &item))
        if (!check_member(key, depth + 1) || !check_member(item, depth + 1)) return false;
    return true;
}

bool check_set(PyObject* set, std::size_t depth) {
    PyObject* iterator = PyObject_GetIter(set);
    if (!iterator) return false;
    bool checked = true;
    while (PyObject* member = PyIter_Next(iterator)) {
        checked = check_member(member, depth + 1);
        Py_DECREF(member);
        if (!checked) break;
    }
    Py_DECREF(iterator);
    return checked && !PyErr_Occurred();
}

bool check_sequence(PyObject* sequence, std::size_t depth) {
    const bool is_list = PyList_Check(sequence);
    const Py_ssize_t size = is_list ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence);
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = is_list ? PyList_GET_ITEM(sequence, i) : PyTuple_GET_ITEM(sequence, i);
        if (!check_member(item, depth + 1)) return false;
    }
    return true;
}

// A key of a table of exact strs: only a non-ASCII one needs its UTF-8
// made (and refused when it holds a lone surrogate).
[[gnu::always_inline]] inline bool check_text_key(PyObject* key) {
    return PyUnicode_IS_COMPACT_ASCII(key) || check_value(key, false);
}

// What container_value would refuse, refused alike, with nothing converted.
bool check_container(PyObject* object, std::size_t depth) {
    if (depth > MAX_NESTING_DEPTH || stack_exhausted()) return refuse_depth();
    if (PyDict_Check(object)) {
        const std::span<const DictTextEntry> in_place = confirmed_text_entries(object);
        if (in_place.empty()) return check_dict(object, depth);
        for (const DictTextEntry& entry : in_place)
            if (entry.value && (!check_text_key(entry.key) || !check_member(entry.value, depth + 1))) return false;
        return true;
    }
    if (is_list_or_tuple(object)) return check_sequence(object, depth);
    return check_set(object, depth);
}

// A checked container converted during the walk can fail only for want of
// stack (its depth and members were checked), which the walk reports as it
// reports its own.
[[gnu::cold]] EvalError conversion_cut_short() {
    PyErr_Clear();
    return too_deeply_nested();
}

}  // namespace

bool owned_value_of(PyObject* object, Value& out) { return member_value(object, out, 0); }

Result<PyObject*> PythonContainerView::dict_item(const Value& key) const {
    if (std::optional<EvalError> refused = unhashable_key(key)) return std::move(*refused);
    const std::span<const DictTextEntry> in_place =
        key.is(ValueKind::Str) ? confirmed_text_entries(container_) : std::span<const DictTextEntry>();
    if (!in_place.empty()) {
        for (const DictTextEntry& entry : in_place)
            if (entry.value && texts_equal(utf8_of(entry.key), key.as_str())) return entry.value;
        return missing_key(key);
    }
    // Every key read as the conversion would read it; of keys equal in the
    // language's sense (str subclasses that Python keeps apart), the last
    // one's value, as the conversion keeps it.
    PyObject* found = nullptr;
    Py_ssize_t position = 0;
    PyObject* entry_key;
    PyObject* entry_value;
    while (PyDict_Next(container_, &position, &entry_key, &entry_value)) {
        Value key_value;
        if (!member_value(entry_key, key_value, depth_ + 1)) return conversion_cut_short();
        if (values_equal(key_value, key)) found = entry_value;
        if (take_stack_shortfall()) return too_deeply_nested();
    }
    if (!found) return missing_key(key);
    return found;
}

Result<PyObject*> PythonContainerView::found_item(const Value& index) const {
    if (PyList_Check(container_)) {
        Result<std::size_t> position = sequence_position(ValueKind::List, PyList_GET_SIZE(container_), index);
        if (!position.ok()) return position.pass_on<PyObject*>();
        return PyList_GET_ITEM(container_, static_cast<Py_ssize_t>(position.value()));
    }
    if (PyTuple_Check(container_)) {
        Result<std::size_t> position = sequence_position(ValueKind::Tuple, PyTuple_GET_SIZE(container_), index);
        if (!position.ok()) return position.pass_on<PyObject*>();
        return PyTuple_GET_ITEM(container_, static_cast<Py_ssize_t>(position.value()));
    }
    if (PyDict_Check(container_)) return dict_item(index);
    return not_subscriptable(ValueKind::Set);
}

Result<const ContainerView*> PythonContainerView::item(const Value& index, Value& item, bool as_view) const {
    Result<PyObject*> found = found_item(index);
    if (!found.ok()) return found.pass_on<const ContainerView*>();
    PyObject* object = found.value();
    if (as_view && is_container_name(object)) return names_.new_view(object, depth_ + 1);
    if (!member_value(object, item, depth_ + 1)) return conversion_cut_short();
    return nullptr;
}

void PythonNames::keep_references(PyObject* names) {
    // Held references keep the keys and values, not the dict's table, which
    // a function growing the dict replaces.
    if (!in_place_.empty()) index_in_place_entries();
    kept_.reserve(2 * static_cast<std::size_t>(PyDict_GET_SIZE(names)));
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* object;
    while (PyDict_Next(names, &position, &key, &object)) {
        kept_.push_back(Py_NewRef(key));
        kept_.push_back(Py_NewRef(object));
    }
}

void PythonNames::release_kept() {
    std::vector<PyObject*> released;
    released.swap(kept_);  // a release may run code that reaches these names again
    for (PyObject* object : released) Py_DECREF(object);
}

const ContainerView* PythonNames::new_view(PyObject* container, std::size_t depth) {
    return &views_made_.emplace_back(container, depth, *this);
}

// Inline: a call would cost a third of an entry.
// Only a value that is no common scalar may be a container: the test
// rides on the check's own slow path.
[[gnu::always_inline]] inline bool PythonNames::add_entry(PyObject* key, PyObject* object) {
    const std::string_view name = key_text(key);
    if (!name.data()) return false;
    if (!is_common_scalar(object)) [[unlikely]] {
        if (!check_value(object, containers_)) return false;
        may_hold_containers_ = may_hold_containers_ || containers_;
    }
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
        if (containers_ && !is_common_scalar(object)) may_hold_containers_ = true;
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
    containers_ = values != NameValues::Primitives;
    views_ = values == NameValues::WithContainerViews;
    may_hold_containers_ = false;
    find_error_.reset();
    const Py_ssize_t count = PyDict_GET_SIZE(names);
    if (count == 0) return true;
    values_.reserve(static_cast<std::size_t>(count));
    const std::span<const DictTextEntry> entries = confirmed_text_entries(names);
    // The dict's own entries serve only where no Python code runs during
    // the walk: a function could grow the dict, which moves them.
    if (!entries.empty() && values != NameValues::WithContainers) {
        const InPlaceCheck checked = check_in_place(entries);
        if (checked != InPlaceCheck::HoldsContainer) return checked == InPlaceCheck::Taken;
    }
    index_.reserve(static_cast<std::size_t>(count));
    if (entries.empty()) {
        if (!add_entries(names)) return false;
    } else {
        for (const DictTextEntry& entry : entries)
            if (entry.value && !add_entry(entry.key, entry.value)) return false;
    }
    index_.seal();
    if (!may_hold_containers_) return true;
    return views_ ? check_containers() : convert_containers();
}

// Containers are checked whole when read, so that the same names are
// refused whatever the walk reaches, and converted only where it reaches.
bool PythonNames::check_containers() {
    for (std::uint32_t position = 0; position < index_.size(); ++position) {
        Entry& entry = index_.at(position);
        if (!is_container_name(entry.object)) continue;
        if (!check_container(entry.object, 0)) return false;
        entry.viewed = true;
    }
    return true;
}

// The value of a viewed container found whole; nullptr with find_error_
// set when the conversion runs short of stack (the evaluation then ends,
// leaving the value's room unused).
Value* PythonNames::convert_viewed(Entry& entry) {
    if (container_value(entry.object, new_value(entry.value), 0)) return entry.value;
    entry.value = nullptr;
    find_error_ = std::make_unique<EvalError>(conversion_cut_short());
    return nullptr;
}

// Every key of such a table is an exact str: only its UTF-8 form (already
// at hand for an ASCII one) and the value are checked. Where containers
// are allowed, a dict holding one is read into the index instead, whose
// entries keep what is done with containers (converted, or viewed).
// Inline into read, its one caller: a call would cost every fast_eval call.
[[gnu::always_inline]] inline PythonNames::InPlaceCheck PythonNames::check_in_place(
    std::span<const DictTextEntry> entries) {
    for (const DictTextEntry& entry : entries) {
        if (!entry.value) continue;
        if (!PyUnicode_IS_COMPACT_ASCII(entry.key) && !utf8_of(entry.key).data()) return InPlaceCheck::Refused;
        if (is_common_scalar(entry.value)) continue;
        if (containers_ && is_container(entry.value)) return InPlaceCheck::HoldsContainer;
        if (!check_value(entry.value, false)) return InPlaceCheck::Refused;
    }
    in_place_ = entries;
    ++call_serial_;
    if (in_place_values_.size() < entries.size()) in_place_values_.resize(entries.size(), {0, nullptr});
    return InPlaceCheck::Taken;
}

// Whether the dict's entry at `position`, if any, is there and has `name`
// for its key.
[[gnu::always_inline]] inline bool PythonNames::bears_name(std::size_t position, std::string_view name) const {
    if (position >= in_place_.size()) return false;
    const DictTextEntry& entry = in_place_[position];
    return entry.value && key_is(entry.key, name);
}

std::uint32_t PythonNames::scan_in_place(std::string_view name) const {
    for (std::size_t position = 0; position < in_place_.size(); ++position)
        if (bears_name(position, name)) return static_cast<std::uint32_t>(position);
    return NameIndex<Entry>::NOT_FOUND;
}

// The index, in the dict's order, keeping the values already converted;
// the hints it leaves are then positions among the entries not deleted.
[[gnu::noinline]] void PythonNames::index_in_place_entries() {
    for (std::size_t position = 0; position < in_place_.size(); ++position) {
        const DictTextEntry& entry = in_place_[position];
        if (!entry.value) continue;
        const InPlaceValue& converted = in_place_values_[position];
        index_.add_distinct(utf8_of(entry.key), entry.value).value =
            converted.call == call_serial_ ? converted.value : nullptr;
    }
    index_.seal();
    in_place_ = {};
}

// Containers are converted whole when read, so that nothing a function
// called during the walk does to them reaches the walk.
bool PythonNames::convert_containers() {
    for (std::uint32_t position = 0; position < index_.size(); ++position) {
        Entry& entry = index_.at(position);
        if (is_container_name(entry.object) && !container_value(entry.object, new_value(entry.value), 0)) return false;
    }
    return true;
}

// Room for a name's value, once.
Value& PythonNames::new_value(Value*& value) {
    value = &values_.emplace_back();
    return *value;
}

// The value of the dict's entry at `position`, converted on its first
// lookup in this call. A call reads a name's value mostly once: the
// conversion is the common path.
[[gnu::always_inline]] inline Value* PythonNames::value_in_place(std::uint32_t position) {
    InPlaceValue& converted = in_place_values_[position];
    if (converted.call == call_serial_) return converted.value;
    converted.call = call_serial_;
    convert_checked(in_place_[position].value, new_value(converted.value));
    return converted.value;
}

// The common lookup: a name at its hint among the dict's own entries,
// inline; everything else out of line. The keys of one dict are distinct
// texts, so the entry at the hint that bears the name is the one a scan
// would find.
Value* PythonNames::find(std::string_view name, std::uint32_t& hint) {
    if (bears_name(hint, name)) [[likely]] return value_in_place(hint);
    return find_unhinted(name, hint);
}

// A small dict's own entries are scanned; a larger one's are indexed on the
// first miss, and looked up in the index from then on in this call.
[[gnu::noinline]] Value* PythonNames::find_unhinted(std::string_view name, std::uint32_t& hint) {
    if (!in_place_.empty()) {
        if (in_place_.size() <= SCANNED_IN_PLACE) {
            const std::uint32_t found = scan_in_place(name);
            if (found == NameIndex<Entry>::NOT_FOUND) return nullptr;
            hint = found;
            return value_in_place(found);
        }
        index_in_place_entries();
    }
    const std::uint32_t found = index_.position(name, hint);
    if (found == NameIndex<Entry>::NOT_FOUND) [[unlikely]] return nullptr;
    Entry& entry = index_.at(found);
    if (!entry.value) [[likely]] {
        if (entry.viewed) [[unlikely]] return convert_viewed(entry);
        convert_checked(entry.object, new_value(entry.value));
    }
    return entry.value;
}

// Containers are viewed only where names are read into the index (an
// Evaluator's never stay in the dict's own entries). A container found
// whole earlier is read from its value.
const ContainerView* PythonNames::find_view(std::string_view name, std::uint32_t& hint) {
    if (!views_) return nullptr;
    const std::uint32_t found = index_.position(name, hint);
    if (found == NameIndex<Entry>::NOT_FOUND) return nullptr;
    const Entry& entry = index_.at(found);
    if (!entry.viewed || entry.value) return nullptr;
    return new_view(entry.object, 0);
}

// One lookup per call: in the dict's own entries a scan costs less than an
// index.
PyObject* PythonNames::own_object(std::string_view name, std::uint32_t& hint) const {
    PyObject* object;
    if (!in_place_.empty()) {
        const std::uint32_t found = bears_name(hint, name) ? hint : scan_in_place(name);
        if (found == NameIndex<Entry>::NOT_FOUND) return nullptr;
        hint = found;
        object = in_place_[found].value;
    } else {
        const std::uint32_t found = index_.position(name, hint);
        if (found == NameIndex<Entry>::NOT_FOUND) return nullptr;
        object = index_.at(found).object;
    }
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
