#include "member_index.h"

#include <algorithm>
#include <bit>

#include "compare.h"

namespace bse {

namespace {

// At most half full, so that probe sequences stay short.
std::size_t table_capacity(std::size_t members) { return std::bit_ceil(std::max<std::size_t>(members, 4) * 2); }

bool use_index(std::size_t members) { return members > INDEXED_MEMBERS_THRESHOLD; }

}  // namespace

void MemberIndex::Table::add(std::size_t capacity, std::uint64_t key, std::uint32_t id) {
    if (slots_.empty()) slots_.assign(capacity, Slot{});
    if (next_.size() <= id) next_.resize(std::max<std::size_t>(id + 1, next_.size() * 2), NONE);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = key & mask;
    while (slots_[slot].first != NONE && slots_[slot].key != key) slot = (slot + 1) & mask;
    Slot& entry = slots_[slot];
    if (entry.first == NONE) {
        entry = Slot{key, id, id};
        return;
    }
    next_[entry.last] = id;
    entry.last = id;
}

MemberIndex::MemberIndex(std::size_t members) : capacity_(table_capacity(members)) {}

void MemberIndex::add_flat_wide(std::uint32_t position, const ValueHash& hash) {
    (hash.rounded ? rounded_exact_ : exact_).add(capacity_, hash.exact, position);
    const std::optional<std::uint32_t> group_id = groups_.first(hash.coarse, [&](std::uint32_t id) {
        return group_list_[id].float_places == hash.float_places;
    });
    if (group_id) {
        group_list_[*group_id].positions.push_back(position);
        return;
    }
    groups_.add(capacity_, hash.coarse, static_cast<std::uint32_t>(group_list_.size()));
    group_list_.push_back(Group{hash.float_places, {position}});
}

void MemberIndex::add(std::uint32_t position, const ValueHash& hash) {
    if (hash.never_equal) return;  // nothing will ever be found equal to it
    if (!hash.wide()) {
        exact_.add(capacity_, hash.exact, position);
        return;
    }
    if (hash.flat) {
        add_flat_wide(position, hash);
        return;
    }
    if (!hash.rounded) exact_.add(capacity_, hash.exact, position);
    if (hash.rounded && !hash.big_ints) doubles_.add(capacity_, hash.doubles, position);
    if (hash.big_ints) nested_big_ints_.add(capacity_, hash.coarse, position);
    if (hash.rounded) nested_rounded_.add(capacity_, hash.coarse, position);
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
    const ValueHash hash = hash_value(member);
    const auto matches = [&](std::uint32_t position) { return values_equal(members_[position], member); };
    if (index_->find(hash, matches)) return;
    index_->add(static_cast<std::uint32_t>(members_.size()), hash);
    members_.push_back(std::move(member));
}

DictBuilder::DictBuilder(std::size_t expected) {
    entries_.reserve(expected);
    if (use_index(expected)) index_ = std::make_unique<MemberIndex>(expected);
}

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
    const ValueHash hash = hash_value(key);
    const auto matches = [&](std::uint32_t position) { return values_equal(entries_[position].key, key); };
    if (const std::optional<std::uint32_t> existing = index_->find(hash, matches)) {
        entries_[*existing].value = std::move(value);
        return;
    }
    index_->add(static_cast<std::uint32_t>(entries_.size()), hash);
    entries_.push_back(DictEntry{std::move(key), std::move(value)});
}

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
        return index.find(hash_value(sought.key), matches).has_value();
    });
}

}  // namespace bse
