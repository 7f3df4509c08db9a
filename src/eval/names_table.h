// The variables of one call: name text to Value, built anew for every call.
// Keys are views of text the caller keeps alive for the whole call. A value
// may be left as a handle of the caller's, converted on its name's first
// lookup: an expression usually reads a few of many names.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "../core/text_hash.h"
#include "../core/value.h"

namespace bse {

// Turns a handle given to NamesTable::add_pending into its value. The
// caller checks every handle before adding it, so that nothing can fail
// here but memory, which throws std::bad_alloc.
using ConvertPending = void (*)(const void* handle, Value& out);
// Whether a handle given to NamesTable::add_pending is itself what its
// value would become back on the caller's side, so that a caller that takes
// handles (see find_as_is) can use it as it is.
using HandleIsItsValue = bool (*)(const void* handle);

class NamesTable {
public:
    // Empties the table but keeps its storage for the next call.
    void clear() {
        entries_.clear();
        slots_.clear();
        always_scanned_ = true;
        scan_budget_ = 0;
        texts_distinct_ = true;
    }
    void reserve(std::size_t count) { entries_.reserve(count); }

    // A new entry holding None, to be filled in place. A later entry with
    // the same text replaces the value of an earlier one.
    Value& add(std::string_view name) {
        texts_distinct_ = false;
        return entries_.emplace_back(name).value;
    }
    // A new entry whose value `convert` makes from `handle` when it is first
    // looked up; the handle must stay valid while the table is in use.
    void add_pending(std::string_view name, const void* handle, ConvertPending convert) {
        entries_.emplace_back(name, handle);
        convert_pending_ = convert;
    }
    // For find_as_is: which handles serve as their own values. Kept when
    // the table is cleared.
    void take_handles_as_values(HandleIsItsValue test) { handle_is_its_value_ = test; }
    // Call when an entry was added whose text may equal another entry's (a
    // dict key that is not an exact str can equal an exact str in text and
    // still be a key of its own).
    void allow_repeated_texts() { texts_distinct_ = false; }

    // Call once after the last add, before the first lookup.
    void seal() {
        always_scanned_ = entries_.size() <= ALWAYS_SCANNED;
        scan_budget_ = SCAN_BUDGET_PER_ENTRY * entries_.size();
    }

    // The stored value of a name, or nullptr.
    const Value* find(std::string_view name) const;
    // The same, trying first the entry at index `hint` and leaving there the
    // index of the entry found: a tree evaluated over many dicts of the same
    // shape finds each name at once. Any hint gives the right answer.
    const Value* find(std::string_view name, std::uint32_t& hint) const {
        const Entry* found = locate(name, hint);
        return found ? value_of(*found) : nullptr;
    }

    // What find_as_is found: the name's value, or its handle left
    // unconverted; neither when there is no such name.
    struct Found {
        const Value* value = nullptr;
        const void* handle = nullptr;
    };
    // The same as find, for a caller that can use a handle that is its own
    // value (see take_handles_as_values) as the value: such a handle, not
    // converted yet, is given as it is.
    Found find_as_is(std::string_view name, std::uint32_t& hint) const {
        const Entry* found = locate(name, hint);
        if (!found) return {};
        if (found->pending && handle_is_its_value_ && handle_is_its_value_(found->pending)) return {nullptr, found->pending};
        return {value_of(*found), nullptr};
    }

    // A copy of a found name's value for the walk. A long borrowed text is
    // copied once, on its first mention, into an owned text whose bytes the
    // later mentions share: a name mentioned n times costs one copy, not n.
    Value mention(const Value& stored) const {
        if (stored.is_borrowed_text() && stored.as_str().size() > SHARED_TEXT_BYTES) share_text(stored);
        return clone(stored);
    }

    std::size_t capacity() const { return entries_.capacity(); }

private:
    // An expression usually reads a few of many names, and scanning for
    // those costs less than hashing every name of every call. Lookups scan
    // backwards (so that later entries win) until they have looked at this
    // many entries per entry of the table; then the table builds a hash
    // index, so that many lookups in a large table stay linear in all. A
    // table this small is always scanned.
    static constexpr std::size_t SCAN_BUDGET_PER_ENTRY = 2;
    static constexpr std::size_t ALWAYS_SCANNED = 8;
    // Shorter texts are copied inline into their value, which costs less
    // than sharing.
    static constexpr std::size_t SHARED_TEXT_BYTES = 16;

    struct Entry {
        // Built in place: a temporary entry copied into the vector would be
        // reloaded at a width the processor cannot forward from its stores.
        explicit Entry(std::string_view entry_name, const void* pending_handle = nullptr)
            : name(entry_name), pending(pending_handle) {}
        std::string_view name;
        Value value;
        const void* pending;  // the handle of a value not converted yet
    };

    const Value* value_of(const Entry& entry) const {
        if (entry.pending) convert(entry);
        return &entry.value;
    }
    void convert(const Entry& entry) const;

    void share_text(const Value& stored) const;
    const Entry* locate(std::string_view name, std::uint32_t& hint) const {
        if (hint < entries_.size() && texts_distinct_) [[likely]] {
            const Entry& hinted = entries_[hint];
            if (texts_equal(hinted.name, name)) return &hinted;
        }
        return locate_unhinted(name, hint);
    }
    const Entry* locate_unhinted(std::string_view name, std::uint32_t& hint) const;
    const Entry* locate(std::string_view name) const;
    const Entry* scan(std::string_view name) const;
    const Entry* scan_within_budget(std::string_view name) const;
    void build_index() const;

    std::vector<Entry> entries_;
    // Built on demand by lookups, which are otherwise read-only; a table
    // belongs to one call on one thread.
    mutable std::vector<std::uint32_t> slots_;  // open addressing: entry index + 1, 0 = empty
    mutable std::size_t scan_budget_ = 0;
    ConvertPending convert_pending_ = nullptr;
    HandleIsItsValue handle_is_its_value_ = nullptr;
    bool always_scanned_ = true;
    // No two entries have the same text, so that a hinted entry whose text
    // matches is the one a scan would find.
    bool texts_distinct_ = true;
};

}  // namespace bse
