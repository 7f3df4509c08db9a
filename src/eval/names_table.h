// Name texts to Values, looked up by text: the NameSource of a caller that
// has its values at hand, and the index by which the module finds the
// entries of a call's `names`. Keys are views of text the caller keeps
// alive while the table is in use.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "../core/text_hash.h"
#include "../core/value.h"
#include "name_source.h"

namespace bse {

class NamesTable final : public NameSource {
public:
    static constexpr std::uint32_t NOT_FOUND = std::numeric_limits<std::uint32_t>::max();

    // Empties the table but keeps its storage for the next use.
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
        return add_distinct(name);
    }
    // The same for a text that no other entry has (the keys of a dict of
    // exact strs), so that a hinted lookup is settled by one comparison.
    Value& add_distinct(std::string_view name) { return entries_.emplace_back(name).value; }
    // Call when an entry was added by add_distinct whose text may equal
    // another entry's after all (a dict key that is not an exact str can
    // equal an exact str in text and still be a key of its own).
    void allow_repeated_texts() { texts_distinct_ = false; }

    // Call once after the last add, before the first lookup.
    void seal() {
        always_scanned_ = entries_.size() <= ALWAYS_SCANNED;
        scan_budget_ = SCAN_BUDGET_PER_ENTRY * entries_.size();
    }

    Value* find(std::string_view name, std::uint32_t& hint) override {
        const std::uint32_t found = position(name, hint);
        return found == NOT_FOUND ? nullptr : &entries_[found].value;
    }

    // Where the entry that a lookup of `name` finds was added (0 for the
    // first), or NOT_FOUND. Tries first the entry at `hint` and leaves there
    // the position found, as find does.
    std::uint32_t position(std::string_view name, std::uint32_t& hint) const {
        if (hint < entries_.size() && texts_distinct_) [[likely]] {
            if (texts_equal(entries_[hint].name, name)) return hint;
        }
        return position_unhinted(name, hint);
    }
    Value& value_at(std::uint32_t position) { return entries_[position].value; }

    std::size_t size() const { return entries_.size(); }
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

    struct Entry {
        // Built in place: a temporary entry copied into the vector would be
        // reloaded at a width the processor cannot forward from its stores.
        explicit Entry(std::string_view entry_name) : name(entry_name) {}
        std::string_view name;
        Value value;
    };

    std::uint32_t position_unhinted(std::string_view name, std::uint32_t& hint) const;
    const Entry* locate(std::string_view name) const;
    const Entry* scan(std::string_view name) const;
    const Entry* scan_within_budget(std::string_view name) const;
    void build_index() const;

    std::vector<Entry> entries_;
    // Built on demand by lookups, which are otherwise read-only; a table
    // belongs to one call on one thread.
    mutable std::vector<std::uint32_t> slots_;  // open addressing: entry index + 1, 0 = empty
    mutable std::size_t scan_budget_ = 0;
    bool always_scanned_ = true;
    // No two entries have the same text, so that a hinted entry whose text
    // matches is the one a scan would find.
    bool texts_distinct_ = true;
};

}  // namespace bse
