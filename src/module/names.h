// The caller's `names` dict as the walk's NameSource.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "../eval/name_source.h"
#include "../eval/names_table.h"
#include "private_layouts.h"

namespace bse {

// The variables of one call: every entry of the dict checked when it is
// read, each value converted on its name's first lookup (an expression
// usually reads a few of many names). A dict of exact str keys laid out as
// expected is looked up in its own entries while each name's hint finds
// its entry there (one rule over many records of one shape); a lookup that
// misses its hint scans a small dict's entries, and the first one in a
// larger dict builds an index of its entries. Keys, values and texts are
// borrowed:
// the dict keeps them alive while the names are in use, because neither the
// check nor the conversion runs Python code that could change it (every
// value, subclass or not, is read from its base type's own storage), nor
// does the walk that looks names up.
// What the values of names may be: None, bool, int, float and str (and
// their subclasses), or those and lists, tuples, dicts and sets of them:
// converted whole when the names are read, so that Python code run during
// the walk (a function's) cannot change them; or, where none can run,
// checked whole when the names are read and converted only where the walk
// reaches (ContainerView).
enum class NameValues { Primitives, WithContainers, WithContainerViews };

class PythonNames;

// A list, tuple, dict or set of the caller's, checked, read where a
// subscript reaches into it. Its objects are borrowed: no Python code runs
// while the walk uses it.
class PythonContainerView final : public ContainerView {
public:
    PythonContainerView(PyObject* container, std::size_t depth, PythonNames& names)
        : container_(container), depth_(depth), names_(names) {}
    Result<const ContainerView*> item(const Value& index, Value& item, bool as_view) const override;

private:
    Result<PyObject*> found_item(const Value& index) const;
    Result<PyObject*> dict_item(const Value& key) const;

    PyObject* container_;
    std::size_t depth_;  // the nesting level of the container among the names
    PythonNames& names_;
};

class PythonNames final : public NameSource {
public:
    // Checks every entry of `names` (a dict) and takes it in. Returns false
    // with a Python exception set on the first bad entry.
    bool read(PyObject* names, NameValues values = NameValues::Primitives);

    Value* find(std::string_view name, std::uint32_t& hint) override;
    std::unique_ptr<EvalError> take_find_error() override { return std::move(find_error_); }
    const ContainerView* find_view(std::string_view name, std::uint32_t& hint) override;

    // Takes a reference to every key and value of `names`, the dict just
    // read, so that what the names borrow outlives any change that Python
    // code run during the walk (a function's) makes to the dict.
    // release_kept gives them back, and may run Python code.
    void keep_references(PyObject* names);
    void release_kept();

    // A view of `container`, nested `depth` levels among the names, that
    // lives as long as the names' current call.
    const ContainerView* new_view(PyObject* container, std::size_t depth);

    // The caller's own object for `name`, borrowed, where converting its
    // value to a Value and back would give an equal object of its own type
    // without calling Python code, so that a result may be that very object
    // as in `eval`; nullptr otherwise, and when there is no such name.
    // `hint` as NameSource::find.
    PyObject* own_object(std::string_view name, std::uint32_t& hint) const;

    // Empties the names but keeps their storage for the next call.
    void clear() {
        index_.clear();
        in_place_ = {};
        values_.clear();
        if (!views_made_.empty()) views_made_.clear();
    }
    std::size_t capacity() const { return std::max(index_.capacity(), in_place_values_.capacity()); }

private:
    // A name, its object in the dict, and the object's value once converted.
    // Nothing to destroy: emptying the names costs nothing per entry, only
    // per value converted.
    struct Entry {
        Entry(std::string_view entry_name, PyObject* entry_object) : name(entry_name), object(entry_object) {}
        std::string_view name;
        PyObject* object;
        Value* value = nullptr;
        bool viewed = false;  // a checked container, converted only if found whole
    };
    static_assert(std::is_trivially_destructible_v<Entry>);

    Value& new_value(Value*& value);
    enum class InPlaceCheck { Taken, Refused, HoldsContainer };
    InPlaceCheck check_in_place(std::span<const DictTextEntry> entries);
    Value* find_unhinted(std::string_view name, std::uint32_t& hint);
    Value* value_in_place(std::uint32_t position);
    bool bears_name(std::size_t position, std::string_view name) const;
    std::uint32_t scan_in_place(std::string_view name) const;
    void index_in_place_entries();

    [[gnu::always_inline]] void add(std::string_view name, PyObject* object) { index_.add_distinct(name, object); }
    bool add_entry(PyObject* key, PyObject* object);
    bool add_entries(PyObject* names);
    bool add_entries_exact_keys_last(PyObject* names);
    bool convert_containers();
    bool check_containers();
    Value* convert_viewed(Entry& entry);

    NameIndex<Entry> index_;
    // The dict's own entries while they serve as the index (deleted ones,
    // with a null value, among them), and the value of each once converted
    // by this call: stamped with the call's serial, so that no call spends
    // time emptying what an earlier one left.
    struct InPlaceValue {
        std::uint64_t call;
        Value* value;
    };
    std::span<const DictTextEntry> in_place_;
    std::vector<InPlaceValue> in_place_values_;
    std::uint64_t call_serial_ = 0;
    // The converted values, at most one per entry: reserved for all of them
    // when the names are read, so that a value found stays where it is.
    std::vector<Value> values_;
    bool containers_ = false;
    bool views_ = false;
    std::unique_ptr<EvalError> find_error_;
    std::deque<PythonContainerView> views_made_;
    std::vector<PyObject*> kept_;
    // Some entry is no common scalar: it may be a container, which
    // convert_containers reads.
    bool may_hold_containers_ = false;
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
