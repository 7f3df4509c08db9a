// Finding, among the members of a set or the keys of a dict, the first one
// (in insertion order) that equals a value, in constant expected time.
//
// Values without rounded numbers (see value_hash.h) are found by their exact
// hash. A value with a float of magnitude 2**53 or more or a NaN inside is
// compared with every member of its coarse hash, that is with the members
// whose numbers round to the same doubles; so are the members of that kind
// when a plain value is sought. Only values that mix such floats with
// integers beyond 2**53 inside containers can then share a coarse hash
// without being equal.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "compare.h"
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
    struct Slot {
        std::uint64_t key;
        std::uint32_t position_plus_one;  // 0: empty
        bool rounded;
    };
    // Open addressing with linear probing and no removal: the entries of one
    // key lie along its probe sequence in the order they were added.
    class Table {
    public:
        void reset(std::size_t capacity) { slots_.assign(capacity, Slot{0, 0, false}); }
        bool empty() const { return slots_.empty(); }
        void add(std::uint64_t key, std::uint32_t position, bool rounded);
        template <class Accepts>
        std::optional<std::uint32_t> first(std::uint64_t key, Accepts&& accepts) const;

    private:
        std::vector<Slot> slots_;
    };

    void build_coarse() const;

    Table exact_;
    // Built on the first rounded value: plain sets never pay for it.
    mutable Table coarse_;
    std::vector<ValueHash> hashes_;  // by position, to build coarse_ late
    std::size_t capacity_;
    std::size_t rounded_members_ = 0;
};

template <class Accepts>
std::optional<std::uint32_t> MemberIndex::Table::first(std::uint64_t key, Accepts&& accepts) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = key & mask; slots_[slot].position_plus_one != 0; slot = (slot + 1) & mask) {
        const Slot& entry = slots_[slot];
        if (entry.key == key && accepts(entry)) return entry.position_plus_one - 1;
    }
    return std::nullopt;
}

template <class Matches>
std::optional<std::uint32_t> MemberIndex::find(const ValueHash& hash, Matches&& matches) const {
    if (hash.never_equal) return std::nullopt;
    const auto member_matches = [&](const Slot& entry) { return matches(entry.position_plus_one - 1); };
    if (hash.rounded) {
        if (coarse_.empty()) build_coarse();
        return coarse_.first(hash.coarse, member_matches);
    }
    const std::optional<std::uint32_t> plain = exact_.first(hash.exact, member_matches);
    if (rounded_members_ == 0) return plain;
    const std::optional<std::uint32_t> rounded =
        coarse_.first(hash.coarse, [&](const Slot& entry) { return entry.rounded && member_matches(entry); });
    if (!plain) return rounded;
    if (!rounded) return plain;
    return std::min(*plain, *rounded);
}

// Below this many members a scan costs less than hashing.
inline constexpr std::size_t INDEXED_MEMBERS_THRESHOLD = 8;

// `{...}` displays: the first equal member keeps its place (and, in a dict,
// its key) and a later equal key brings its value.
class SetBuilder {
public:
    explicit SetBuilder(std::size_t expected);
    void add(Value&& member);
    Value finish() { return Value::set(std::move(members_)); }

private:
    Elements members_;
    std::optional<MemberIndex> index_;
};

class DictBuilder {
public:
    explicit DictBuilder(std::size_t expected);
    void add(Value&& key, Value&& value);
    Value finish() { return Value::dict(std::move(entries_)); }

private:
    Entries entries_;
    std::optional<MemberIndex> index_;
};

// Every member of `a` equals some member of `b`, sizes equal.
bool same_members(const Elements& a, const Elements& b);
// Every entry of `a` has an entry of `b` with an equal key and an equal
// value, sizes equal.
bool same_entries(const Entries& a, const Entries& b);

}  // namespace bse
