// Finding equal members (src/eval/member_index.h): the index from hashes to
// positions, the set and dict builders that use it past a few members, and
// the comparisons of members and entries, scanned or indexed alike.
#include <doctest/doctest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../../src/eval/compare.h"
#include "../../src/eval/member_index.h"
#include "../../src/eval/value_hash.h"

namespace {

using namespace bse;

// NaN equals nothing, itself included, so a search by equality cannot find such a member again.
// The cases below use it for members that have to stay apart.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A builder given this many more expected members than it gets indexes
// them whatever their number.
constexpr std::size_t FORCES_INDEX = INDEXED_MEMBERS_THRESHOLD + 1;

using Make = std::function<Elements()>;

// Gives 2 * count + 2 members: the integer k at position k, the float k at 2 * count - 1 - k, then
// True and False. For count 5 that puts 4.0 at 5, 0.0 at 9, True at 10 and False at 11. SET_CASES
// and the dict test compute their expectations from this order. True and False repeat earlier
// members once count is at least 2.
Elements integers_then_floats(std::int64_t count) {
    Elements out;
    for (std::int64_t i = 0; i < count; ++i) out.push_back(Value::integer(i));
    for (std::int64_t i = count - 1; i >= 0; --i) out.push_back(Value::floating(static_cast<double>(i)));
    out.push_back(Value::boolean(true));
    out.push_back(Value::boolean(false));
    return out;
}

// NaNs fill positions 0 to nans - 1, then come 1.0 at nans, the equal integer 1 at nans + 1 and
// the tuple at nans + 2. The float stands before the integer here, so the float is the one a set
// keeps.
Elements nans_and_ones(std::size_t nans) {
    Elements out;
    for (std::size_t i = 0; i < nans; ++i) out.push_back(Value::floating(NaN));
    out.push_back(Value::floating(1.0));
    out.push_back(Value::integer(1));
    // This NaN sits one level down, inside a member that is not itself a NaN.
    out.push_back(Value::tuple([] {
        Elements inner;
        inner.push_back(Value::floating(NaN));
        return inner;
    }()));
    return out;
}

// One number in five kinds. The Int comes first, so a set of these keeps a single member and its
// kind must be Int.
Elements ones_of_every_kind() {
    Elements out;
    out.push_back(Value::integer(1));
    out.push_back(Value::floating(1.0));
    out.push_back(Value::boolean(true));
    out.push_back(Value::integer128(1));
    out.push_back(Value::big(BigInteger(std::int64_t{1})));
    return out;
}

Elements integers(std::int64_t count) {
    Elements out;
    for (std::int64_t i = 0; i < count; ++i) out.push_back(Value::integer(i));
    return out;
}

// The float k stands at count - 1 - k, so these match integers(count) as a set but not position by
// position: with 5 members, 4.0 faces 0.
Elements floats_reversed(std::int64_t count) {
    Elements out;
    for (std::int64_t i = count - 1; i >= 0; --i) out.push_back(Value::floating(static_cast<double>(i)));
    return out;
}

// No member made by the helpers above equals -0.5, so the size stays the same while one member
// loses its partner: floats_reversed(5) gives up its 0.0. The list must not be empty, since back()
// needs an element.
Elements last_changed(Elements members) {
    members.back() = Value::floating(-0.5);
    return members;
}

Elements middle_nan(Elements members) {
    // Position 2 of 5, or 50 of 100. An empty list has no such position.
    members[members.size() / 2] = Value::floating(NaN);
    return members;
}

// Each member a key, each with the same value.
Entries entries_of(Elements keys, double value) {
    Entries out;
    for (Value& key : keys) out.push_back(DictEntry{std::move(key), Value::floating(value)});
    return out;
}

// 0, 1, ..., count - 1.
std::vector<std::size_t> up_to(std::size_t count) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < count; ++i) positions.push_back(i);
    return positions;
}

// The members a set keeps: the first of each class of equal members.
struct SetCase {
    std::string name;
    // A function, not a finished list: building a set moves the members away, and the test needs a
    // second, untouched list to compare with.
    Make members;
    std::vector<std::size_t> kept;  // positions in `members`
};

const SetCase SET_CASES[] = {
    {"1, 1.0, True, Int128 1, BigInt 1", ones_of_every_kind, {0}},
    {"0..4, then 4.0..0.0, True, False", [] { return integers_then_floats(5); }, {0, 1, 2, 3, 4}},
    {"0..39, then 39.0..0.0, True, False", [] { return integers_then_floats(40); }, up_to(40)},
    {"3 NaNs, 1.0, 1, (nan,)", [] { return nans_and_ones(3); }, {0, 1, 2, 3, 5}},
    {"20 NaNs, 1.0, 1, (nan,)", [] { return nans_and_ones(20); },
     [] {
         // The 20 NaNs at 0 to 19 and the 1.0 at 20 stay; position 21 is left out and the tuple is
         // at 22.
         std::vector<std::size_t> kept = up_to(21);
         kept.push_back(22);  // the 1 equals the 1.0 before it
         return kept;
     }()},
};

Value built_set(Elements members, std::size_t extra_expected) {
    SetBuilder builder(members.size() + extra_expected);
    // add() has to return true for a repeated member as well, so its result does not tell whether
    // the set grew. The caller checks the size.
    for (Value& member : members) CHECK(builder.add(std::move(member)));
    return builder.finish();
}

}  // namespace

TEST_SUITE("member_index") {

TEST_CASE("an index finds each member under its hash, and nothing else") {
    constexpr std::uint32_t MEMBERS = 100;
    MemberIndex index(MEMBERS);
    // The product is taken modulo 2**64, and the multiplier is odd, so different positions get
    // different hashes. Position 0 gets hash 0, which must work like any other hash.
    for (std::uint32_t position = 0; position < MEMBERS; ++position) index.add(position, position * 0x9E3779B97F4A7C15);
    for (std::uint32_t position = 0; position < MEMBERS; ++position) {
        CAPTURE(position);
        std::vector<std::uint32_t> asked;
        // The match accepts whatever it is offered, so the search stops at its first candidate. A
        // candidate with another hash would show up in both found and asked.
        const auto found = index.find(position * 0x9E3779B97F4A7C15, [&](std::uint32_t p) {
            asked.push_back(p);
            return true;
        });
        CHECK(found == position);
        CHECK(asked == std::vector<std::uint32_t>{position});  // only candidates of the same hash are asked about
    }
    // With a match that says yes to everything, a miss here can come only from the hashes.
    CHECK_FALSE(index.find(12345, [](std::uint32_t) { return true; }).has_value());
    CHECK_FALSE(index.find(std::nullopt, [](std::uint32_t) { return true; }).has_value());
}

TEST_CASE("a member without a hash is never recorded nor found") {
    MemberIndex index(4);
    index.add(0, std::nullopt);
    index.add(1, 7);
    int asked = 0;
    const auto matches = [&](std::uint32_t) {
        ++asked;
        return true;
    };
    CHECK_FALSE(index.find(std::nullopt, matches).has_value());
    // Has to be checked before the search for 7 below, which does call the match and raises the
    // count.
    CHECK(asked == 0);
    CHECK(index.find(7, matches) == 1u);
}

// Members of one hash share one probe sequence, and hashes that differ only
// above the table's bits share its slots: the match decides, in order of
// addition.
TEST_CASE("many colliding members") {
    constexpr std::uint32_t MEMBERS = 1000;
    constexpr std::uint64_t SAME = 0xABCDEF;
    // Adding 2**40 leaves the low 40 bits as they are, so the two hashes differ in the high bits
    // alone.
    constexpr std::uint64_t SAME_SLOT = SAME + (std::uint64_t{1} << 40);
    MemberIndex index(2 * MEMBERS);
    // Even positions get SAME and odd ones SAME_SLOT, so 1000 members of each hash compete for the
    // same slots.
    for (std::uint32_t position = 0; position < 2 * MEMBERS; ++position)
        index.add(position, position % 2 == 0 ? SAME : SAME_SLOT);
    // These are even, hence under SAME. To reach 1998, the last of them, the search has to pass
    // the 999 earlier members that the match turns down.
    const std::uint32_t sought[] = {0, 2, 998, 1000, 1998};
    for (std::uint32_t wanted : sought) {
        CAPTURE(wanted);
        bool other_hash_asked = false;
        const auto found = index.find(SAME, [&](std::uint32_t p) {
            other_hash_asked = other_hash_asked || p % 2 != 0;
            return p == wanted;
        });
        CHECK(found == wanted);
        CHECK_FALSE(other_hash_asked);
    }
    // When every candidate is accepted, the earliest added under that hash wins: 0 for the even
    // positions, 1 for the odd ones.
    CHECK(index.find(SAME, [](std::uint32_t) { return true; }) == 0u);
    CHECK(index.find(SAME_SLOT, [](std::uint32_t) { return true; }) == 1u);
    // A search in which every candidate is refused still has to end, and with nothing found.
    CHECK_FALSE(index.find(SAME, [](std::uint32_t) { return false; }).has_value());
}

TEST_CASE("a set keeps the first of equal members; NaN members stay apart") {
    for (const SetCase& c : SET_CASES) {
        // Each row runs twice: first with the true count, which leaves the choice between scanning
        // and indexing to the builder, then with the index forced. Both must keep the same
        // members.
        for (std::size_t extra : {std::size_t{0}, FORCES_INDEX}) {
            CAPTURE(c.name);
            CAPTURE(extra);
            const Elements members = c.members();
            const Value set = built_set(c.members(), extra);
            // REQUIRE ends the test on a wrong size, because the loop below uses the expected
            // positions to index into the set.
            REQUIRE(set.elements().size() == c.kept.size());
            for (std::size_t k = 0; k < c.kept.size(); ++k) {
                const Value& kept = set.elements()[k];
                const Value& expected = members[c.kept[k]];
                CAPTURE(k);
                // Equality cannot tell 1 from 1.0 or True, so the kind is what shows that the
                // first of them was kept.
                CHECK(kept.kind() == expected.kind());
                // A NaN is not equal even to itself, so members without a hash are compared by
                // kind alone.
                if (hash_value(expected)) CHECK(values_equal(kept, expected));
            }
        }
    }
}

// Key k is given as the integer k, then as the float k, and 0 and 1 once
// more as False and True; then two NaN keys.
TEST_CASE("a dict keeps the first equal key and the last value; NaN keys stay apart") {
    for (std::int64_t count : {3, 20}) {
        for (std::size_t extra : {std::size_t{0}, FORCES_INDEX}) {
            CAPTURE(count);
            CAPTURE(extra);
            const Elements keys = integers_then_floats(count);
            DictBuilder builder(keys.size() + 2 + extra);
            for (std::size_t i = 0; i < keys.size(); ++i)
                CHECK(builder.add(clone(keys[i]), Value::integer(static_cast<std::int64_t>(i))));
            CHECK(builder.add(Value::floating(NaN), Value::integer(-1)));
            CHECK(builder.add(Value::floating(NaN), Value::integer(-2)));
            const Value dict = builder.finish();
            const Entries& entries = dict.entries();
            // The count integers take in their floats, True and False; the two NaN keys add one
            // entry each.
            REQUIRE(entries.size() == static_cast<std::size_t>(count) + 2);
            for (std::int64_t k = 0; k < count; ++k) {
                CAPTURE(k);
                // An Int key shows that a later equal float or bool replaced the value but not the
                // key.
                CHECK(entries[k].key.is(ValueKind::Int));
                CHECK(entries[k].key.as_int() == k);
                // Each value is the position its key was given at, so this is the last position of
                // a key equal to k. For count 3, the key 0 was last given as False at 7, 1 as True
                // at 6, and 2 as 2.0 at 3.
                const std::int64_t last_given = k == 0 ? 2 * count + 1 : k == 1 ? 2 * count : 2 * count - 1 - k;
                CHECK(entries[k].value.as_int() == last_given);
            }
            CHECK(entries[count].value.as_int() == -1);
            CHECK(entries[count + 1].value.as_int() == -2);
        }
    }
}

TEST_CASE("same_members and same_entries agree with equality, scanned or indexed") {
    struct Case {
        std::string name;
        Make a;
        Make b;
        bool same;
    };
    // Rows of 5 members are scanned, rows of 100 indexed.
    const Case cases[] = {
        {"5: the floats, reversed", [] { return integers(5); }, [] { return floats_reversed(5); }, true},
        {"5: one changed", [] { return integers(5); }, [] { return last_changed(floats_reversed(5)); }, false},
        {"5: a NaN in each", [] { return middle_nan(integers(5)); }, [] { return middle_nan(integers(5)); }, false},
        {"100: the floats, reversed", [] { return integers(100); }, [] { return floats_reversed(100); }, true},
        {"100: one changed", [] { return integers(100); }, [] { return last_changed(floats_reversed(100)); }, false},
        {"100: a NaN in each", [] { return middle_nan(integers(100)); }, [] { return middle_nan(integers(100)); },
         false},
        {"sizes differ", [] { return integers(5); }, [] { return integers(6); }, false},
        {"1 of every kind against 1.0 alone", ones_of_every_kind, [] { return Elements{}; }, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        // Both directions are asked, since the answer must not depend on which side is searched.
        // The makers build fresh lists for each call.
        CHECK(same_members(c.a(), c.b()) == c.same);
        CHECK(same_members(c.b(), c.a()) == c.same);
        // Both sides carry the same value, so the answer rests on the keys alone.
        CHECK(same_entries(entries_of(c.a(), 1.5), entries_of(c.b(), 1.5)) == c.same);
    }
    CHECK(same_entries(entries_of(integers(100), 1.5), entries_of(floats_reversed(100), 1.5)));
    // The keys match throughout; 1.5 against 2.5 is what sets the entries apart.
    CHECK_FALSE(same_entries(entries_of(integers(100), 1.5), entries_of(floats_reversed(100), 2.5)));
    // Equal keys are not enough when their values are NaN, which do not equal each other. The next
    // check asks the same of a scanned size.
    CHECK_FALSE(same_entries(entries_of(integers(100), NaN), entries_of(integers(100), NaN)));
    CHECK_FALSE(same_entries(entries_of(integers(5), NaN), entries_of(integers(5), NaN)));
}

}  // TEST_SUITE
