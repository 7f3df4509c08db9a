// Hashes of values (src/eval/value_hash.h): values that are equal share a
// hash whatever their kinds (an integer meets a float by exact value), and
// a value holding a NaN anywhere has none.
#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../../src/eval/compare.h"
#include "../../src/eval/value_hash.h"

namespace {

using namespace bse;

// Compares unequal to itself, so a value that contains it can't equal even itself; the last test
// rests on this.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Make = std::function<Value()>;

Value integer(std::int64_t i) { return Value::integer(i); }
Value floating(double f) { return Value::floating(f); }

// sign × 2**exponent + offset, kept as a BigInt whatever its size.
Value big(unsigned long exponent, int sign = 1, long offset = 0) {
    // The sign goes on before the offset is added: big(0, 1, -1) is 1 - 1 = 0, a zero kept as a
    // BigInt, and a negative sign with offset 1 would give -2**exponent + 1, not -(2**exponent +
    // 1).
    BigInteger b;
    mpz_ui_pow_ui(b.get(), 2, exponent);
    if (sign < 0) mpz_neg(b.get(), b.get());
    // GMP's _ui calls take an unsigned operand, so a negative offset is negated and subtracted
    // instead of added.
    if (offset >= 0) mpz_add_ui(b.get(), b.get(), static_cast<unsigned long>(offset));
    if (offset < 0) mpz_sub_ui(b.get(), b.get(), static_cast<unsigned long>(-offset));
    return Value::big(std::move(b));
}

// The shift is done on an int128, since a plain int could not hold 2**53. The exponent must stay
// at 126 or below for the positive power to fit; the largest used here is 100.
Value int128_power(int exponent, int sign = 1) { return Value::integer128(sign * (int128{1} << exponent)); }

template <class... Parts>
Elements elements(Parts&&... parts) {
    // Filled by push_back in argument order rather than from a braced list, whose elements are
    // const and could only be copied, not moved.
    Elements out;
    (out.push_back(std::forward<Parts>(parts)), ...);
    return out;
}

Value tuple2(Value a, Value b) { return Value::tuple(elements(std::move(a), std::move(b))); }

// Entries keep the order given and no key is looked up first, so callers pass two distinct keys.
Value dict2(Value k1, Value v1, Value k2, Value v2) {
    Entries entries;
    entries.push_back(DictEntry{std::move(k1), std::move(v1)});
    entries.push_back(DictEntry{std::move(k2), std::move(v2)});
    return Value::dict(std::move(entries));
}

// At 40 bytes it is well past the 16 that fit inline, and it matches the 40 repetitions of "q"
// below. Borrowed texts point into it, so it has to outlive them, which namespace scope ensures.
const std::string LONG_TEXT(40, 'q');

}  // namespace

TEST_SUITE("value_hash") {

// Every value of a group equals every other and has the same hash.
TEST_CASE("equal values of different kinds share one hash") {
    // A group holds functions that build its values: a std::function can be copied out of the
    // braced lists below, and each call gives a fresh value.
    struct Group {
        std::string name;
        std::vector<Make> values;
    };
    // The numeric rows sit where representations meet. 2**53 is where doubles stop holding every
    // integer, -2**63 is the lowest int64, and 2**127 - 2**74 is the largest double below 2**127.
    // That last one is computed in uint128 because 2**127 itself overflows int128, while the
    // difference fits. The container rows mix kinds inside: True as a key must meet 1, and the set
    // and dict rows also reverse or shuffle the order of insertion.
    const Group groups[] = {
        {"one", {[] { return Value::boolean(true); }, [] { return integer(1); }, [] { return floating(1.0); },
                 [] { return Value::integer128(1); }, [] { return big(0); }}},
        {"zero", {[] { return Value::boolean(false); }, [] { return integer(0); }, [] { return floating(0.0); },
                  [] { return floating(-0.0); }, [] { return Value::integer128(0); }, [] { return big(0, 1, -1); }}},
        {"2**53", {[] { return integer(std::int64_t{1} << 53); }, [] { return floating(0x1p53); },
                   [] { return int128_power(53); }, [] { return big(53); }}},
        {"-2**63", {[] { return integer(std::numeric_limits<std::int64_t>::min()); }, [] { return floating(-0x1p63); },
                    [] { return int128_power(63, -1); }, [] { return big(63, -1); }}},
        {"2**64", {[] { return int128_power(64); }, [] { return floating(0x1p64); }, [] { return big(64); }}},
        {"-2**100", {[] { return int128_power(100, -1); }, [] { return floating(-0x1p100); },
                     [] { return big(100, -1); }}},
        {"2**127 - 2**74", {[] { return Value::integer128(static_cast<int128>((uint128{1} << 127) - (uint128{1} << 74))); },
                            [] { return floating(0x1p127 - 0x1p74); },
                            [] { return Value::big(BigInteger(static_cast<int128>((uint128{1} << 127) - (uint128{1} << 74)))); }}},
        {"2**200", {[] { return big(200); }, [] { return floating(0x1p200); }}},
        {"-2**1023", {[] { return big(1023, -1); }, [] { return floating(-0x1p1023); }}},
        {"text", {[] { return Value::text("abc"); }, [] { return Value::borrowed_text("abc"); },
                  [] { return Value::joined_text("a", "bc"); }}},
        {"long text", {[] { return Value::text(LONG_TEXT); }, [] { return Value::borrowed_text(LONG_TEXT); },
                       [] { return Value::repeated_text("q", 40, 40); },
                       [] { return Value::joined_text(LONG_TEXT.substr(0, 3), LONG_TEXT.substr(3)); }}},
        {"none", {[] { return Value::none(); }, [] { return Value::none(); }}},
        {"tuple", {[] { return tuple2(integer(1), floating(2.0)); }, [] { return tuple2(floating(1.0), big(1)); }}},
        {"list", {[] { return Value::list(elements(Value::boolean(true), Value::text("x"))); },
                  [] { return Value::list(elements(floating(1.0), Value::borrowed_text("x"))); }}},
        {"set, any order", {[] { return Value::set(elements(integer(1), Value::text("a"), floating(0.5))); },
                            [] { return Value::set(elements(Value::text("a"), floating(0.5), floating(1.0))); }}},
        {"dict, any order", {[] { return dict2(integer(1), Value::text("x"), Value::text("k"), floating(2.0)); },
                             [] { return dict2(Value::text("k"), integer(2), Value::boolean(true), Value::text("x")); }}},
    };
    for (const Group& group : groups) {
        CAPTURE(group.name);
        const Value first = group.values.front()();
        const std::optional<std::uint64_t> hash = hash_value(first);
        // Without this stop, a group whose values all lack a hash would pass below, since two
        // empty optionals compare equal.
        REQUIRE(hash.has_value());
        // Starts at 0, so the first value is also built a second time and compared with its own
        // twin; the hash must not depend on where a value lives.
        for (std::size_t k = 0; k < group.values.size(); ++k) {
            CAPTURE(k);
            const Value other = group.values[k]();
            CHECK(values_equal(first, other));
            CHECK(hash_value(other) == hash);
        }
    }
}

// Hashes are 64-bit and seeded: two unequal values share one by chance
// once in 2**64 draws. Each row is a pair that a lossy or symmetric hash
// would confuse.
TEST_CASE("unequal values that a careless hash would confuse hash apart") {
    struct Pair {
        std::string name;
        Make a;
        Make b;
    };
    // 2**53 + 1 and its larger kin round to the float beside them, so a hash taken through a
    // double would merge them, and 2**1024 is past the largest finite double. Both dicts also hold
    // 3: 3, which leaves 1: 2 against 2: 1 as the only difference; mixing key and value
    // symmetrically would merge those. The empty list and set differ by kind alone.
    const Pair pairs[] = {
        {"2**53 + 1 and the float 2**53", [] { return integer((std::int64_t{1} << 53) + 1); },
         [] { return floating(0x1p53); }},
        {"2**64 + 1 and the float 2**64", [] { return Value::integer128((int128{1} << 64) + 1); },
         [] { return floating(0x1p64); }},
        {"2**200 + 1 and the float 2**200", [] { return big(200, 1, 1); }, [] { return floating(0x1p200); }},
        {"2**1024 and infinity", [] { return big(1024); }, [] { return floating(std::numeric_limits<double>::infinity()); }},
        {"1 and -1", [] { return integer(1); }, [] { return integer(-1); }},
        {"-2**200 and 2**200", [] { return big(200, -1); }, [] { return big(200); }},
        {"(1, 2) and (2, 1)", [] { return tuple2(integer(1), integer(2)); }, [] { return tuple2(integer(2), integer(1)); }},
        {"{1: 2} and {2: 1}", [] { return dict2(integer(1), integer(2), integer(3), integer(3)); },
         [] { return dict2(integer(2), integer(1), integer(3), integer(3)); }},
        {"[1] and (1,)", [] { return Value::list(elements(integer(1))); }, [] { return Value::tuple(elements(integer(1))); }},
        {"[] and set()", [] { return Value::list({}); }, [] { return Value::set({}); }},
        {"{1, 2} and {1, 3}", [] { return Value::set(elements(integer(1), integer(2))); },
         [] { return Value::set(elements(integer(1), integer(3))); }},
        {"'ab' and 'ba'", [] { return Value::text("ab"); }, [] { return Value::text("ba"); }},
        {"'1' and 1", [] { return Value::text("1"); }, [] { return integer(1); }},
        {"None and 0", [] { return Value::none(); }, [] { return integer(0); }},
    };
    for (const Pair& pair : pairs) {
        CAPTURE(pair.name);
        const Value a = pair.a();
        const Value b = pair.b();
        // Checked first because equal values would have to share a hash, and the row would then
        // prove nothing.
        CHECK_FALSE(values_equal(a, b));
        const std::optional<std::uint64_t> hash_a = hash_value(a);
        const std::optional<std::uint64_t> hash_b = hash_value(b);
        // Both hashes must exist before they are dereferenced below; reading an empty optional is
        // undefined.
        REQUIRE(hash_a.has_value());
        REQUIRE(hash_b.has_value());
        CHECK(*hash_a != *hash_b);
    }
}

TEST_CASE("a value holding a NaN at any depth has no hash") {
    struct Case {
        std::string name;
        Make make;
    };
    // Negation flips the sign bit, so -nan has other bits than nan and a test against one bit
    // pattern would miss it. The other rows place the NaN last in a tuple, two lists deep, in a
    // set, as a dict key and as a dict value.
    const Case cases[] = {
        {"nan", [] { return floating(NaN); }},
        {"-nan", [] { return floating(-NaN); }},
        {"(1, nan)", [] { return tuple2(integer(1), floating(NaN)); }},
        {"[[nan]]", [] { return Value::list(elements(Value::list(elements(floating(NaN))))); }},
        {"{nan}", [] { return Value::set(elements(integer(2), floating(NaN))); }},
        {"{nan: 1}", [] { return dict2(floating(NaN), integer(1), integer(2), integer(2)); }},
        {"{1: nan}", [] { return dict2(integer(1), floating(NaN), integer(2), integer(2)); }},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const Value value = c.make();
        CHECK_FALSE(hash_value(value).has_value());
        // The same object stands on both sides, so a comparison that took a shortcut on equal
        // addresses would fail here.
        CHECK_FALSE(values_equal(value, value));
    }
}

}  // TEST_SUITE
