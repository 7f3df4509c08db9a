// The variables of one call: name text to Value, built anew for every call.
// Keys are views of text the caller keeps alive for the whole call.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "value.h"

namespace bse {

class NamesTable {
public:
    void reserve(std::size_t count) { entries_.reserve(count); }

    // A later entry with the same text replaces the value of an earlier one.
    void insert(std::string_view name, Value&& value) { entries_.push_back(Entry{name, std::move(value)}); }

    // Call once after the last insert, before the first lookup.
    void seal();

    // The stored value of a name, or nullptr.
    const Value* find(std::string_view name) const;

    std::size_t size() const { return entries_.size(); }

private:
    // Up to this many entries a backward scan (so later entries win) beats
    // hashing every name of every call.
    static constexpr std::size_t LINEAR_SCAN_LIMIT = 8;

    struct Entry {
        std::string_view name;
        Value value;
    };

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // open addressing: entry index + 1, 0 = empty
};

}  // namespace bse
