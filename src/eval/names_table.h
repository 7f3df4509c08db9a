// Name texts to entries, looked up by text: the index beneath every names
// source (NamesTable below, the module's names of a call), whose entries
// each keep a text and what their source keeps with it. Texts are views the
// caller keeps alive while the index is in use.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "../core/text_hash.h"
#include "../core/value.h"
#include "name_source.h"

namespace bse {

namespace names_detail {

// Names are short and differ mostly in their first or last byte ("x" and
// "y", "ratio_1" and "ratio_7"): those two bytes reject most candidates, and
// one comparison of 64-bit words settles the rest up to 8 bytes.
inline bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    if (a.front() != b.front() || a.back() != b.back()) return false;
    return texts_equal(a, b);
}

}  // namespace names_detail

// `Entry` has a member `std::string_view name`, and is made from the text
// and the further arguments of add.
template <class Entry>
class NameIndex {
public:
    static constexpr std::uint32_t NOT_FOUND = std::numeric_limits<std::uint32_t>::max();

    // Empties the index but keeps its storage for the next use.
    void clear() {
        entries_.clear();
        slots_.clear();
        always_scanned_ = true;
        scan_budget_ = 0;
        texts_distinct_ = true;
    }
    void reserve(std::size_t count) { entries_.reserve(count); }

    // A new entry. A later entry with the same text hides an earlier one.
    template <class... Arguments>
    Entry& add(std::string_view name, Arguments&&... arguments) {
        texts_distinct_ = false;
        return add_distinct(name, std::forward<Arguments>(arguments)...);
    }
    // The same for a text that no other entry has (the keys of a dict of
    // exact strs), so that a hinted lookup is settled by one comparison.
    // Built in place: a temporary entry copied into the vector would be
    // reloaded at a width the processor cannot forward from its stores.
    template <class... Arguments>
    Entry& add_distinct(std::string_view name, Arguments&&... arguments) {
        return entries_.emplace_back(name, std::forward<Arguments>(arguments)...);
    }
    // Call when an entry was added by add_distinct whose text may equal
    // another entry's after all (a dict key that is not an exact str can
    // equal an exact str in text and still be a key of its own).
    void allow_repeated_texts() { texts_distinct_ = false; }

    // Call once after the last add, before the first lookup.
    void seal() {
        always_scanned_ = entries_.size() <= ALWAYS_SCANNED;
        scan_budget_ = SCAN_BUDGET_PER_ENTRY * entries_.size();
    }

    // Where the entry that a lookup of `name` finds was added (0 for the
    // first), or NOT_FOUND. Tries first the entry at `hint` and leaves there
    // the position found (see NameSource::find).
    std::uint32_t position(std::string_view name, std::uint32_t& hint) const {
        if (hint < entries_.size() && texts_distinct_) [[likely]] {
            if (texts_equal(entries_[hint].name, name)) return hint;
        }
        return position_unhinted(name, hint);
    }
    Entry& at(std::uint32_t position) { return entries_[position]; }
    const Entry& at(std::uint32_t position) const { return entries_[position]; }

    std::size_t capacity() const { return entries_.capacity(); }
    std::size_t size() const { return entries_.size(); }

private:
    // An expression usually reads a few of many names, and scanning for
    // those costs less than hashing every name of every call. Lookups scan
    // backwards (so that later entries win) until they have looked at this
    // many entries per entry of the index; then it builds a hash index, so
    // that many lookups in a large index stay linear in all. An index this
    // small is always scanned.
    static constexpr std::size_t SCAN_BUDGET_PER_ENTRY = 2;
    static constexpr std::size_t ALWAYS_SCANNED = 8;

    [[gnu::noinline]] std::uint32_t position_unhinted(std::string_view name, std::uint32_t& hint) const {
        const std::uint32_t found = locate(name);
        if (found != NOT_FOUND) hint = found;
        return found;
    }

    std::uint32_t locate(std::string_view name) const {
        if (always_scanned_) return scan(name);
        if (slots_.empty()) {
            if (scan_budget_ > 0) return scan_within_budget(name);
            build_index();
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash_text(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
            const std::uint32_t index = slots_[slot] - 1;
            if (names_detail::same_text(entries_[index].name, name)) return index;
        }
        return NOT_FOUND;
    }

    // Backwards, so that a later entry with the same text wins.
    std::uint32_t scan(std::string_view name) const {
        for (std::size_t index = entries_.size(); index-- > 0;)
            if (names_detail::same_text(entries_[index].name, name)) return static_cast<std::uint32_t>(index);
        return NOT_FOUND;
    }

    std::uint32_t scan_within_budget(std::string_view name) const {
        const std::uint32_t found = scan(name);
        const std::size_t examined = found == NOT_FOUND ? entries_.size() : entries_.size() - found;
        scan_budget_ -= std::min(scan_budget_, examined);
        return found;
    }

    void build_index() const {
        slots_.assign(std::bit_ceil(entries_.size() * 2), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t index = 0; index < entries_.size(); ++index) {
            std::size_t slot = hash_text(entries_[index].name) & mask;
            while (slots_[slot] != 0 && entries_[slots_[slot] - 1].name != entries_[index].name)
                slot = (slot + 1) & mask;
            slots_[slot] = index + 1;  // a repeated name takes over the earlier one's slot
        }
    }

    std::vector<Entry> entries_;
    // Built on demand by lookups, which are otherwise read-only; an index
    // belongs to one call on one thread.
    mutable std::vector<std::uint32_t> slots_;  // open addressing: entry index + 1, 0 = empty
    mutable std::size_t scan_budget_ = 0;
    bool always_scanned_ = true;
    // No two entries have the same text, so that a hinted entry whose text
    // matches is the one a scan would find.
    bool texts_distinct_ = true;
};

// Names whose values the caller has at hand, as a NameSource.
class NamesTable final : public NameSource {
public:
    // A new entry holding None, to be filled in place. A later entry with
    // the same text replaces the value of an earlier one.
    Value& add(std::string_view name) { return index_.add(name).value; }
    // Call once after the last add, before the first lookup.
    void seal() { index_.seal(); }

    Value* find(std::string_view name, std::uint32_t& hint) override {
        const std::uint32_t found = index_.position(name, hint);
        return found == NameIndex<Entry>::NOT_FOUND ? nullptr : &index_.at(found).value;
    }

private:
    struct Entry {
        explicit Entry(std::string_view entry_name) : name(entry_name) {}
        std::string_view name;
        Value value;
    };
    NameIndex<Entry> index_;
};

}  // namespace bse
