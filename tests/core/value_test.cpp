// Texts in the value union (src/core/value.h): inline up to 16 bytes, in a
// shared block beyond, and the code point counts that a long text remembers.
#include <doctest/doctest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "../../src/core/utf8.h"
#include "../../src/core/value.h"

namespace {

using namespace bse;

std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Both byte-length sides of the 16 inline bytes, ASCII and multi-byte.
const std::string TEXTS[] = {
    "",
    "a",
    "0123456789abcdef",    // 16 bytes: the longest inline text
    "0123456789abcdefg",   // 17: the shortest in a block
    "\u00e9\u20ac\U0001F600",  // 2 + 3 + 4 bytes, 3 code points
    repeated("\u20ac", 5) + "x",  // 16 bytes, 6 code points
    repeated("\u20ac", 6),        // 18 bytes, 6 code points
    repeated("xyz", 1000),
};

}  // namespace

TEST_SUITE("value") {

TEST_CASE("Value::text owns a copy of its bytes and counts code points") {
    for (const std::string& source : TEXTS) {
        CAPTURE(source);
        std::string bytes = source;
        const Value text = Value::text(bytes);
        bytes.assign(bytes.size(), '?');
        REQUIRE(text.is(ValueKind::Str));
        CHECK(text.as_str() == source);
        CHECK(text.text_chars() == count_chars(source));
        CHECK(text.text_chars() == count_chars(source));  // remembered, for a long text
        CHECK_FALSE(text.is_borrowed_text());
        CHECK_FALSE(text.is_shared_text());
    }
}

TEST_CASE("Value::joined_text joins on both sides of the inline size") {
    struct Case {
        std::string a;
        std::string b;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", ""},
        {"", "abc"},
        {"01234567", "89abcdef"},   // 16 bytes, inline
        {"01234567", "89abcdefg"},  // 17, a block
        {"\u20ac\u20ac", repeated("\u00e9", 5)},
        {repeated("a", 40), "\U0001F600"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.a);
        CAPTURE(c.b);
        const Value joined = Value::joined_text(c.a, c.b);
        CHECK(joined.as_str() == c.a + c.b);
        CHECK(joined.text_chars() == count_chars(c.a + c.b));
    }
}

// The block is filled by doubling copies, so times that are no power of two
// leave a last partial copy.
TEST_CASE("Value::repeated_text fills every repetition and keeps the count given") {
    struct Case {
        std::string unit;
        std::size_t times;
    };
    const Case cases[] = {
        {"a", 1},    {"ab", 8},    {"ab", 9},      {"abc", 7},        {"x", 17},
        {"xyz", 1000}, {"\u00e9\u20ac", 3}, {"\u00e9\u20ac", 4}, {"\U0001F600", 1001}, {"0123456789abcdefg", 1},
    };
    for (const Case& c : cases) {
        CAPTURE(c.unit);
        CAPTURE(c.times);
        const std::size_t chars = count_chars(c.unit) * c.times;
        const Value text = Value::repeated_text(c.unit, c.times, chars);
        CHECK(text.as_str() == repeated(c.unit, c.times));
        CHECK(text.text_chars() == chars);
    }
}

TEST_CASE("clones of a long text share its block; appending to one leaves the other") {
    const std::string unit = "\u00e9t\u00e9 ";
    Value text = Value::repeated_text(unit, 10, 40);
    {
        const Value copy = clone(text);
        CHECK(text.is_shared_text());
        CHECK(copy.is_shared_text());
        text.append_text("\u20ac!");
        CHECK(copy.as_str() == repeated(unit, 10));
        CHECK(copy.text_chars() == 40);
        CHECK_FALSE(text.is_shared_text());
    }
    CHECK(text.as_str() == repeated(unit, 10) + "\u20ac!");
    CHECK(text.text_chars() == 42);
    text.append_text(repeated("ab", 100));  // in place or moved: the count follows either way
    CHECK(text.text_chars() == 242);
    CHECK(text.as_str() == repeated(unit, 10) + "\u20ac!" + repeated("ab", 100));
}

TEST_CASE("a clone of a borrowed text owns its bytes") {
    for (const std::string& source : TEXTS) {
        CAPTURE(source);
        std::string bytes = source;
        const Value borrowed = Value::borrowed_text(bytes);
        CHECK(borrowed.is_borrowed_text());
        const Value owned = clone(borrowed);
        bytes.assign(bytes.size(), '?');
        CHECK_FALSE(owned.is_borrowed_text());
        CHECK(owned.as_str() == source);
        CHECK(owned.text_chars() == count_chars(source));
    }
}

}  // TEST_SUITE
