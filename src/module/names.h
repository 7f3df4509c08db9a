// The caller's `names` dict as the walk's NameSource.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string_view>

#include "../eval/name_source.h"
#include "../eval/names_table.h"

namespace bse {

// The variables of one call: every entry of the dict checked when it is
// read, each value converted on its name's first lookup (an expression
// usually reads a few of many names). Keys, values and texts are borrowed:
// the dict keeps them alive while the names are in use, because neither the
// check nor the conversion runs Python code that could change it (every
// value, subclass or not, is read from its base type's own storage), nor
// does the walk that looks names up.
// What the values of names may be: None, bool, int, float and str (and
// their subclasses), or those and lists, tuples, dicts and sets of them.
enum class NameValues { Primitives, WithContainers };

class PythonNames final : public NameSource {
public:
    // Checks every entry of `names` (a dict) and takes it in. Returns false
    // with a Python exception set on the first bad entry.
    bool read(PyObject* names, NameValues values = NameValues::Primitives);

    Value* find(std::string_view name, std::uint32_t& hint) override;

    // The caller's own object for `name`, borrowed, where converting its
    // value to a Value and back would give an equal object of its own type
    // without calling Python code, so that a result may be that very object
    // as in `eval`; nullptr otherwise, and when there is no such name.
    // `hint` as NameSource::find.
    PyObject* own_object(std::string_view name, std::uint32_t& hint) const;

    // Empties the names but keeps their storage for the next call.
    void clear() { index_.clear(); }
    std::size_t capacity() const { return index_.capacity(); }

private:
    // A name, its object in the dict, and the object's value once converted.
    struct Entry {
        Entry(std::string_view entry_name, PyObject* entry_object) : name(entry_name), object(entry_object) {}
        std::string_view name;
        PyObject* object;
        bool converted = false;
        Value value;
    };

    [[gnu::always_inline]] void add(std::string_view name, PyObject* object) { index_.add_distinct(name, object); }
    bool add_entry(PyObject* key, PyObject* object);
    bool add_entries(PyObject* names);
    bool add_entries_exact_keys_last(PyObject* names);
    bool convert_containers();

    NameIndex<Entry> index_;
    bool containers_ = false;
};

// A Value of its own for `object`, read as a name's value is (its texts
// copied, so that it outlives the object); false with TypeError or the
// encoding error set for an object that no name could hold.
bool owned_value_of(PyObject* object, Value& out);

// The names of the current call. Every call on a thread reuses the same
// storage; a nested call (made from Python code that a call runs while
// converting its result: a replaced builtins.int, a str subclass's hash)
// gets names of its own. Here at the boundary, because only Python code
// re-enters a call.
class NamesLease {
public:
    NamesLease();
    ~NamesLease();
    NamesLease(const NamesLease&) = delete;
    NamesLease& operator=(const NamesLease&) = delete;

    PythonNames& names() { return *names_; }

private:
    PythonNames* names_;
};

}  // namespace bse
