// Finding, among the members of a set or the keys of a dict, the first one
// (in insertion order) that equals a value, in constant expected time.
//
// Members are filed by the domains of value_hash.h:
//   - numbers all below 2**53: by exact hash, where only such values are;
//   - flat values with wide numbers: by exact hash, and in groups of one
//     coarse hash and one placing of rounded floats; a value is looked up
//     by exact hash among its own group and compared one by one with the
//     members of the other groups of its coarse hash (a float of 2.0**60
//     against the integers near 2**60);
//   - values with wide sets or dicts inside: by hash of doubles or exact
//     hash, and compared one by one with the members of their coarse hash
//     that hold big integers where they hold rounded floats, or the reverse.
// Only members of many different placings of rounded floats among integers
// of 2**53 or more, or sets mixing such floats with such integers, can then
// be compared with many members that share a coarse hash without being
// equal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "value_hash.h"

namespace bse {

class MemberIndex {
public:
    // Room for `members` additions without growing.
    explicit MemberIndex(std::size_t members);

    // Records the member at `position`; positions are added in increasing
    // order.
    void add(std::uint32_t position, const ValueHash& hash);

    // The first recorded position whose member `matches` accepts, among the
    // members that can equal a value of this hash.
    template <class Matches>
    std::optional<std::uint32_t> find(const ValueHash& hash, Matches&& matches) const;

private:
    // A multimap from keys to ids, each key's ids kept in the order they
    // were added: open addressing over the distinct keys, and a list of ids
    // per key, so that many equal keys cost no more than distinct ones.
    // Made on first use: most sets need one table only.
    class Table {
    public:
        void add(std::size_t capacity, std::uint64_t key, std::uint32_t id);
        // The first id of `key` that `accepts` takes.
        template <class Accepts>
        std::optional<std::uint32_t> first(std::uint64_t key, Accepts&& accepts) const;

    private:
        static constexpr std::uint32_t NONE = 0xffffffff;
        struct Slot {
            std::uint64_t key;
            std::uint32_t first = NONE;  // NONE: empty
            std::uint32_t last = NONE;
        };
        std::vector<Slot> slots_;
        std::vector<std::uint32_t> next_;  // by id: the next id of the same key
    };

    // Flat members with wide numbers of one coarse hash and one placing of
    // rounded floats.
    struct Group {
        std::uint64_t float_places;
        std::vector<std::uint32_t> positions;
    };

    template <class Matches>
    std::optional<std::uint32_t> find_flat_wide(const ValueHash& hash, Matches&& matches) const;
    template <class Matches>
    std::optional<std::uint32_t> find_nested_wide(const ValueHash& hash, Matches&& matches) const;
    void add_flat_wide(std::uint32_t position, const ValueHash& hash);

    std::size_t capacity_;
    Table exact_;          // members without rounded floats, by exact hash
    Table rounded_exact_;  // flat members with rounded floats, by exact hash
    Table groups_;         // coarse hash to group ids
    std::vector<Group> group_list_;
    Table doubles_;        // nested members with rounded floats, no big integers, by hash of doubles
    Table nested_big_ints_;  // nested members with big integers, by coarse hash
    Table nested_rounded_;   // nested members with rounded floats, by coarse hash
};

template <class Accepts>
std::optional<std::uint32_t> MemberIndex::Table::first(std::uint64_t key, Accepts&& accepts) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = key & mask; slots_[slot].first != NONE; slot = (slot + 1) & mask) {
        if (slots_[slot].key != key) continue;
        for (std::uint32_t id = slots_[slot].first; id != NONE; id = next_[id])
            if (accepts(id)) return id;
        return std::nullopt;
    }
    return std::nullopt;
}

inline std::optional<std::uint32_t> earlier(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

template <class Matches>
std::optional<std::uint32_t> MemberIndex::find_flat_wide(const ValueHash& hash, Matches&& matches) const {
    std::optional<std::uint32_t> found = (hash.rounded ? rounded_exact_ : exact_).first(hash.exact, matches);
    groups_.first(hash.coarse, [&](std::uint32_t group_id) {
        const Group& group = group_list_[group_id];
        if (group.float_places == hash.float_places) return false;  // found by exact hash above
        for (std::uint32_t position : group.positions) {
            if (found && position > *found) break;
            if (matches(position)) {
                found = position;
                break;
            }
        }
        return false;  // every group of the coarse hash is looked at
    });
    return found;
}

template <class Matches>
std::optional<std::uint32_t> MemberIndex::find_nested_wide(const ValueHash& hash, Matches&& matches) const {
    if (!hash.rounded)
        return earlier(exact_.first(hash.exact, matches), nested_rounded_.first(hash.coarse, matches));
    if (!hash.big_ints)
        return earlier(doubles_.first(hash.doubles, matches), nested_big_ints_.first(hash.coarse, matches));
    return earlier(nested_big_ints_.first(hash.coarse, matches), nested_rounded_.first(hash.coarse, matches));
}

template <class Matches>
std::optional<std::uint32_t> MemberIndex::find(const ValueHash& hash, Matches&& matches) const {
    if (hash.never_equal) return std::nullopt;
    if (!hash.wide()) return exact_.first(hash.exact, matches);
    if (hash.flat) return find_flat_wide(hash, matches);
    return find_nested_wide(hash, matches);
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
