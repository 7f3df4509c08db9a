/*
 * Builds sets and dicts without duplicates and compares them regardless of order. Above a size
 * threshold a hash table maps each member's hash to its position in the vector that holds it; at
 * or below it, members are scanned one by one. Either way values_equal has the last word, so both
 * paths share one notion of equality. The builders choose their path once, from the expected
 * count, and look a member up before they append it.
 */
#include "member_index.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "compare.h"

namespace bse {

namespace {

// At most half full, so that probe sequences stay short.
std::size_t table_capacity(std::size_t members) { return std::bit_ceil(std::max<std::size_t>(members, 4) * 2); }

bool use_index(std::size_t members) { return members > INDEXED_MEMBERS_THRESHOLD; }

}  // namespace

MemberIndex::MemberIndex(std::size_t members) : slots_(table_capacity(members)) {}

// Does not look for an equal member: callers run find first, or add members already distinct.
void MemberIndex::add(std::uint32_t position, std::optional<std::uint64_t> hash) {
    if (!hash) return;  // it holds a NaN: nothing will ever be found equal to it
    // Linear or not, the probe ends only at an empty slot, which the half-full bound guarantees.
    // For 20 members the table has 64 slots, and positions up to 31 pass the assertion.
    std::size_t slot = slot_of(*hash);
    while (slots_[slot].position != EMPTY) slot = next_slot(slot);
    assert(position < slots_.size() / 2 && "more additions than the index was made for");
    slots_[slot] = Slot{*hash, position};
}

SetBuilder::SetBuilder(std::size_t expected) {
    members_.reserve(expected);
    if (use_index(expected)) index_ = std::make_unique<MemberIndex>(expected);
}

void SetBuilder::add(Value&& member) {
    if (!index_) {
        if (!contains_member(members_, member)) members_.push_back(std::move(member));
        return;
    }
    const std::optional<std::uint64_t> hash = hash_value(member);
    const auto matches = [&](std::uint32_t position) { return values_equal(members_[position], member); };
    if (index_->find(hash, matches)) return;
    // The position is the size before the append, so this must come before push_back; the hash was
    // taken before the member is moved away.
    index_->add(static_cast<std::uint32_t>(members_.size()), hash);
    members_.push_back(std::move(member));
}

DictBuilder::DictBuilder(std::size_t expected) {
    entries_.reserve(expected);
    if (use_index(expected)) index_ = std::make_unique<MemberIndex>(expected);
}

// A repeated key keeps its first place and first key but takes the latest value: adding 1 with
// "a", then 1.0 with "b", leaves the single entry 1 with "b".
void DictBuilder::add(Value&& key, Value&& value) {
    if (!index_) {
        const auto existing = std::find_if(entries_.begin(), entries_.end(),
                                           [&](const DictEntry& entry) { return values_equal(entry.key, key); });
        if (existing != entries_.end()) {
            existing->value = std::move(value);
            return;
        }
        entries_.push_back(DictEntry{std::move(key), std::move(value)});
        return;
    }
    const std::optional<std::uint64_t> hash = hash_value(key);
    const auto matches = [&](std::uint32_t position) { return values_equal(entries_[position].key, key); };
    if (const std::optional<std::uint32_t> existing = index_->find(hash, matches)) {
        entries_[*existing].value = std::move(value);
        return;
    }
    index_->add(static_cast<std::uint32_t>(entries_.size()), hash);
    entries_.push_back(DictEntry{std::move(key), std::move(value)});
}

// Equality that runs short of stack counts as no match here; test_membership checks for the noted
// shortfall afterwards.
bool contains_member(const Elements& members, const Value& sought) {
    return std::any_of(members.begin(), members.end(), [&](const Value& m) { return values_equal(m, sought); });
}

namespace {

bool contains_entry(const Entries& entries, const DictEntry& sought) {
    return std::any_of(entries.begin(), entries.end(), [&](const DictEntry& e) {
        return values_equal(e.key, sought.key) && values_equal(e.value, sought.value);
    });
}

template <class Key>
MemberIndex index_of(std::size_t size, Key&& key_at) {
    MemberIndex index(size);
    for (std::uint32_t position = 0; position < size; ++position) index.add(position, hash_value(key_at(position)));
    return index;
}

}  // namespace

// With equal sizes and no duplicates within either side, finding each member of a in b is enough;
// no reverse pass is needed.
bool same_members(const Elements& a, const Elements& b) {
    if (a.size() != b.size()) return false;
    if (!use_index(b.size()))
        return std::all_of(a.begin(), a.end(), [&](const Value& m) { return contains_member(b, m); });
    const MemberIndex index = index_of(b.size(), [&](std::uint32_t p) -> const Value& { return b[p]; });
    return std::all_of(a.begin(), a.end(), [&](const Value& sought) {
        return index.find(hash_value(sought), [&](std::uint32_t p) { return values_equal(b[p], sought); }).has_value();
    });
}

bool same_entries(const Entries& a, const Entries& b) {
    if (a.size() != b.size()) return false;
    if (!use_index(b.size()))
        return std::all_of(a.begin(), a.end(), [&](const DictEntry& e) { return contains_entry(b, e); });
    const MemberIndex index = index_of(b.size(), [&](std::uint32_t p) -> const Value& { return b[p].key; });
    return std::all_of(a.begin(), a.end(), [&](const DictEntry& sought) {
        const auto matches = [&](std::uint32_t p) {
            return values_equal(b[p].key, sought.key) && values_equal(b[p].value, sought.value);
        };
        // Only the key is hashed; a differing value makes the match fail, and no other entry has
        // an equal key.
        return index.find(hash_value(sought.key), matches).has_value();
    });
}

}  // namespace bse
