// Finding, among the members of a set or the keys of a dict, the one that
// equals a value, in constant expected time.
//
// The language's equality is transitive (an integer meets a float by exact
// value), so one hash per value (value_hash.h) agrees with it: a plain
// multimap from hashes to positions, open addressing over slots of one hash
// and one position each, where a candidate of the sought hash is confirmed
// by the equality itself. Members of a display are distinct, so at most one
// member equals a value, and only chance collisions of 64-bit seeded hashes
// share a probe sequence. A value holding a NaN equals nothing: it is never
// recorded and never found.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "value_hash.h"

namespace bse {

class MemberIndex {
public:
    // Room for `members` additions.
    explicit MemberIndex(std::size_t members);

    // Records the member at `position` under its hash; nothing for a member
    // without one.
    void add(std::uint32_t position, std::optional<std::uint64_t> hash);

    // The first recorded position of this hash (in the order of addition:
    // probing passes them in that order) whose member `matches` accepts.
    template <class Matches>
    std::optional<std::uint32_t> find(std::optional<std::uint64_t> hash, Matches&& matches) const;

private:
    static constexpr std::uint32_t EMPTY = 0xffffffff;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t position = EMPTY;
    };
    std::size_t slot_of(std::uint64_t hash) const { return hash & (slots_.size() - 1); }
    std::size_t next_slot(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }

    std::vector<Slot> slots_;
};

template <class Matches>
std::optional<std::uint32_t> MemberIndex::find(std::optional<std::uint64_t> hash, Matches&& matches) const {
    if (!hash) return std::nullopt;
    for (std::size_t slot = slot_of(*hash); slots_[slot].position != EMPTY; slot = next_slot(slot)) {
        const Slot& candidate = slots_[slot];
        if (candidate.hash == *hash && matches(candidate.position)) return candidate.position;
    }
    return std::nullopt;
}

// Below this many members a scan costs less than hashing.
inline constexpr std::size_t INDEXED_MEMBERS_THRESHOLD = 12;

// `{...}` displays: the first equal member keeps its place (and, in a dict,
// its key) and a later equal key brings its value.
class SetBuilder {
public:
    explicit SetBuilder(std::size_t expected);
    void add(Value&& member);
    Value finish() { return Value::set(std::move(members_)); }

private:
    Elements members_;
    // Behind a pointer: the builder lives in a frame of the recursive walk.
    std::unique_ptr<MemberIndex> index_;
};

class DictBuilder {
public:
    explicit DictBuilder(std::size_t expected);
    void add(Value&& key, Value&& value);
    Value finish() { return Value::dict(std::move(entries_)); }

private:
    Entries entries_;
    std::unique_ptr<MemberIndex> index_;
};

// Some member equals `sought`, by a scan in order.
bool contains_member(const Elements& members, const Value& sought);

// Every member of `a` equals some member of `b`, sizes equal.
bool same_members(const Elements& a, const Elements& b);
// Every entry of `a` has an entry of `b` with an equal key and an equal
// value, sizes equal.
bool same_entries(const Entries& a, const Entries& b);

}  // namespace bse
