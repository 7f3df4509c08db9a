// The variables of one call: name text to Value, built anew for every call.
// Keys are views of text the caller keeps alive for the whole call.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "value.h"

namespace bse {

class NamesTable {
public:
    // Empties the table but keeps its storage for the next call.
    void clear() {
        entries_.clear();
        slots_.clear();
    }
    void reserve(std::size_t count) { entries_.reserve(count); }

    // A new entry holding None, to be filled in place. A later entry with
    // the same text replaces the value of an earlier one.
    Value& add(std::string_view name) { return entries_.emplace_back(name).value; }

    // Call once after the last add, before the first lookup.
    void seal();

    // The stored value of a name, or nullptr.
    const Value* find(std::string_view name) const;

    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return entries_.capacity(); }

private:
    // Up to this many entries a backward scan (so later entries win) beats
    // hashing every name of every call.
    static constexpr std::size_t LINEAR_SCAN_LIMIT = 8;

    struct Entry {
        // Built in place: a temporary entry copied into the vector would be
        // reloaded at a width the processor cannot forward from its stores.
        explicit Entry(std::string_view entry_name) : name(entry_name) {}
        std::string_view name;
        Value value;
    };

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // open addressing: entry index + 1, 0 = empty
};

// The names table of the current call. Every call on a thread reuses the
// same storage; a nested call (made from Python code that a call runs while
// converting its result) gets a table of its own.
class NamesTableLease {
public:
    NamesTableLease();
    ~NamesTableLease();
    NamesTableLease(const NamesTableLease&) = delete;
    NamesTableLease& operator=(const NamesTableLease&) = delete;

    NamesTable& table() { return *table_; }

private:
    NamesTable* table_;
    std::unique_ptr<NamesTable> nested_;
};

}  // namespace bse
