// Reading numbers from text (src/core/number_reading.h): the texts int()
// and float() accept, with the White_Space around them trimmed, and the
// correctly rounded doubles of decimal numbers of any length.
#include <doctest/doctest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "../../src/core/number_reading.h"
#include "../../src/core/number_writing.h"

namespace {

using namespace bse;

constexpr double INF = std::numeric_limits<double>::infinity();

// Whether two doubles are the same value, sign of zero and NaN included.
bool same_double(double a, double b) {
    // NaN needs a branch of its own because == is false for it even against itself. If one side
    // alone is NaN, the answer is false.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    // 0.0 == -0.0 holds, so without the sign bits a lost minus sign would go unnoticed.
    return a == b && std::signbit(a) == std::signbit(b);
}

std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

}  // namespace

TEST_SUITE("number_reading") {

TEST_CASE("trim_white_space removes Unicode White_Space at both ends only") {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // Several rows depend on UTF-8. 17 spaces are two steps of eight and one byte more, while 24
    // are exactly three steps and leave nothing. U+3000 is E3 80 80 and U+3001 is E3 80 81, so
    // trimming from the end has to look at the whole character and not its last byte. In the same
    // way the é, C3 A9, must survive the removal of the space after it.
    const Case cases[] = {
        {"", ""},
        {"x", "x"},
        {"  x  ", "x"},
        {" a b ", "a b"},
        {"\t\n\v\f\r1\r\n", "1"},
        {repeated(" ", 17) + "x" + repeated(" ", 9), "x"},  // the eight-byte steps, then single bytes
        {repeated(" ", 24), ""},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u0085", "x"},
        {"x\u3001", "x\u3001"},  // ideographic comma: its last byte is a continuation byte, not a space
        {"\u00e9\u3000", "\u00e9"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not White_Space
        {"\x1cx\x1f", "\x1cx\x1f"},          // nor are the separators str.isspace() knows
    };
    for (const Case& c : cases) {
        CAPTURE(c.text);
        CHECK(trim_white_space(c.text) == c.trimmed);
    }
}

TEST_CASE("read_integer_text accepts a sign, then a digit, then digits and underscores") {
    struct Case {
        std::string text;
        bool negative;
        // The digits as written: underscores and leading zeros are still there, and the sign is
        // kept apart in negative. Dropping the underscores is left to integer_value.
        std::string digits;
    };
    const Case accepted[] = {
        {"0", false, "0"},
        {"42", false, "42"},
        {" -7 ", true, "7"},
        {"+0", false, "0"},
        {"007", false, "007"},
        {"1_000", false, "1_000"},
        {"1__0_", false, "1__0_"},
        {"\u00a0 12\u3000", false, "12"},
    };
    for (const Case& c : accepted) {
        CAPTURE(c.text);
        const std::optional<IntegerText> read = read_integer_text(c.text);
        // Stops the test here if nothing was read, as the next lines dereference the result.
        REQUIRE(read.has_value());
        CHECK(read->negative == c.negative);
        CHECK(read->digits == c.digits);
    }
    // Each text breaks one rule: no digit at all, two signs, an underscore before the first digit,
    // a space inside, or a character outside the grammar. U+0661 and U+00B2 are digits to Unicode
    // but not ASCII digits, and U+200B is not trimmed as white space.
    const std::string refused[] = {"",    " ",   "-",   "+-1",  "--1", "_1",  "-_1", "1.0", "1e3",
                                   "0x10", "1 2", "- 1", "\u0661", "1\u200b", "\u00b2"};
    for (const std::string& text : refused) {
        CAPTURE(text);
        CHECK_FALSE(read_integer_text(text).has_value());
    }
}

TEST_CASE("integer_value is exact and of the narrowest kind at the word edges") {
    struct Case {
        std::string text;
        ValueKind kind;
        std::string decimal;
    };
    // The ranges are lopsided: 2**63 needs an Int128 but -2**63 still fits an Int, and 2**127
    // needs a BigInt but -2**127 still fits an Int128. At 2**128 a sum kept in 128 unsigned bits
    // would wrap to 0. Leading zeros must not widen the kind, so the long text for 12 stays an
    // Int, and underscores must not count as digits.
    const Case cases[] = {
        {"0", ValueKind::Int, "0"},
        {"-0", ValueKind::Int, "0"},
        {"1_000", ValueKind::Int, "1000"},
        {"9223372036854775807", ValueKind::Int, "9223372036854775807"},       // 2**63 - 1
        {"-9223372036854775808", ValueKind::Int, "-9223372036854775808"},     // -2**63
        {"9223372036854775808", ValueKind::Int128, "9223372036854775808"},    // 2**63
        {"-9223372036854775809", ValueKind::Int128, "-9223372036854775809"},  // -2**63 - 1
        {"170141183460469231731687303715884105727", ValueKind::Int128,
         "170141183460469231731687303715884105727"},  // 2**127 - 1
        {"-170141183460469231731687303715884105728", ValueKind::Int128,
         "-170141183460469231731687303715884105728"},  // -2**127
        {"170141183460469231731687303715884105728", ValueKind::BigInt,
         "170141183460469231731687303715884105728"},  // 2**127
        {"340282366920938463463374607431768211456", ValueKind::BigInt,
         "340282366920938463463374607431768211456"},  // 2**128
        {"0000000000000000000000000000000000000000000012", ValueKind::Int, "12"},
        {"1_7014118346046923173168730371588410572_8", ValueKind::BigInt,
         "170141183460469231731687303715884105728"},
        {"-" + repeated("9", 100), ValueKind::BigInt, "-" + repeated("9", 100)},
    };
    for (const Case& c : cases) {
        CAPTURE(c.text);
        const std::optional<IntegerText> read = read_integer_text(c.text);
        REQUIRE(read.has_value());
        // integer_value takes the sign and digits that read_integer_text split apart, so each row
        // goes through both steps, and decimal_text then turns the value back into text.
        const Value value = integer_value(*read);
        CHECK(value.kind() == c.kind);
        CHECK(decimal_text(value) == c.decimal);
    }
}

TEST_CASE("literal digits: the radix prefix and underscores left out") {
    struct Case {
        std::string written;
        std::string digits;
        unsigned radix;
    };
    // The prefix letter may be of either case, and the digits keep theirs, as fF shows. A leading
    // 0 without a letter is no prefix: 00 and 0_0 stay decimal and keep both zeros.
    const Case cases[] = {
        {"0b1_01", "101", 2}, {"0B1", "1", 2},   {"0o17", "17", 8}, {"0XfF", "fF", 16},
        {"1_000", "1000", 10}, {"0", "0", 10},   {"00", "00", 10},  {"0_0", "00", 10},
    };
    for (const Case& c : cases) {
        CAPTURE(c.written);
        const IntegerDigits read = literal_digits(c.written);
        CHECK(read.digits == c.digits);
        CHECK(read.radix == c.radix);
    }
}

TEST_CASE("integer_of_digits reads every radix up to 128 bits and beyond") {
    struct Case {
        std::string digits;
        unsigned radix;
        bool negative;
        ValueKind kind;
        std::string decimal;
    };
    // 63 binary ones are 2**63 - 1, the greatest Int. A one and 63 zeros are 2**63, an Int128, yet
    // an Int once negated. 32 hex f's are 2**128 - 1, which fits 128 unsigned bits but lies above
    // 2**127 - 1, so the kind is BigInt. In radix 36, zz is 35 * 36 + 35 = 1295.
    const Case cases[] = {
        {"ff", 16, false, ValueKind::Int, "255"},
        {"FF", 16, true, ValueKind::Int, "-255"},
        {"777", 8, false, ValueKind::Int, "511"},
        {repeated("1", 63), 2, false, ValueKind::Int, "9223372036854775807"},
        {"1" + repeated("0", 63), 2, false, ValueKind::Int128, "9223372036854775808"},
        {"1" + repeated("0", 63), 2, true, ValueKind::Int, "-9223372036854775808"},
        {repeated("f", 32), 16, false, ValueKind::BigInt, "340282366920938463463374607431768211455"},
        {"1" + repeated("0", 32), 16, false, ValueKind::BigInt, "340282366920938463463374607431768211456"},
        {"zz", 36, false, ValueKind::Int, "1295"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.digits);
        CAPTURE(c.radix);
        const Value value = integer_of_digits(c.digits, c.radix, c.negative);
        CHECK(value.kind() == c.kind);
        CHECK(decimal_text(value) == c.decimal);
    }
}

TEST_CASE("read_decimal_number takes the decimal grammar only") {
    struct Case {
        std::string text;
        double value;
    };
    // Exponents too long for any machine integer still have to give a result: infinity, or zero
    // when the digits are zero or the exponent is negative. 2e-324 is less than half the smallest
    // positive double and becomes 0. Above 2**53 doubles are 2 apart, so 9007199254740993 lies
    // midway between ...992 and ...994 and goes to the one with the even significand.
    const Case accepted[] = {
        {"0", 0.0},        {"1.5", 1.5},      {"1.", 1.0},          {".5", 0.5},
        {"1e3", 1000.0},   {"1E+3", 1000.0},  {"1e-3", 0.001},      {"2.5e-3", 0.0025},
        {"0.1", 0.1},      {"1e22", 1e22},    {"1e23", 1e23},       {"123456789012345678", 123456789012345678.0},
        {"1e308", 1e308},  {"1e309", INF},    {"1e400", INF},       {"1e-400", 0.0},
        {"4.9e-324", 5e-324}, {"2e-324", 0.0}, {"1e99999999999999999999", INF}, {"0e99999999999999999999", 0.0},
        {"1e-99999999999999999999", 0.0},
        {"9007199254740993", 9007199254740992.0},  // halfway: ties to even
        {"9007199254740995", 9007199254740996.0},
    };
    for (const Case& c : accepted) {
        CAPTURE(c.text);
        const std::optional<double> read = read_decimal_number(c.text);
        // Overflow and underflow count as read, giving infinity or zero. An empty result is kept
        // for text outside the grammar.
        REQUIRE(read.has_value());
        CHECK(same_double(*read, c.value));
    }
    // A digit is needed before any exponent and another inside it, and the whole text must be used
    // up. Signs, white space and the words inf and nan are refused here, though parse_float_text
    // accepts them.
    const std::string refused[] = {"",    ".",   "e3",  "1e",   "1e+",  "1.5x", "1..5", "1.5.",
                                   "-1",  "+1",  " 1",  "1 ",   "inf",  "nan",  "0x1p3", "1_0",
                                   "1e1.5", "1ee3", ".e3"};
    for (const std::string& text : refused) {
        CAPTURE(text);
        CHECK_FALSE(read_decimal_number(text).has_value());
    }
}

// Past 800 significant digits the reader keeps those digits and whether any
// later digit is not zero; the C library's strtod reads every digit, so the
// two must agree on every text, halfway cases above all.
TEST_CASE("long decimal numbers round as if every digit were read") {
    const std::string halfway = "9007199254740993";  // 2**53 + 1
    // The first two rows differ only in their last digit. With zeros alone the number is an exact
    // tie and rounds down to 9007199254740992; the final 1 lifts it above the tie, to
    // 9007199254740994. The next two say the same with a negative exponent. Leading zeros are not
    // significant, so 2000 of them before 1.5 must not use up the 800 digits.
    const std::string texts[] = {
        halfway + "." + repeated("0", 1000),
        halfway + "." + repeated("0", 1000) + "1",
        halfway + repeated("0", 900) + "e-900",
        halfway + repeated("0", 900) + "1e-901",
        "0." + repeated("1", 1000),
        "0." + repeated("0", 1000) + "15",
        repeated("0", 2000) + "1.5",
        repeated("9", 1000) + "e-1000",
        repeated("1", 1000),
        "0." + repeated("0", 400) + "1",
        repeated("3", 799) + "5" + repeated("0", 500) + "e-1300",
        repeated("3", 799) + "5" + repeated("0", 500) + "1e-1301",
        "1." + repeated("0", 797) + "1" + repeated("0", 200) + "7",
    };
    for (const std::string& text : texts) {
        // The texts run to thousands of characters, so a failure shows the first 40 and the
        // length. Rows that begin alike are told apart by the length, as 1017 and 1018 for the
        // first two.
        CAPTURE(text.substr(0, 40));
        CAPTURE(text.size());
        const std::optional<double> read = read_decimal_number(text);
        REQUIRE(read.has_value());
        // strtod takes its decimal point from the C locale in force, so the comparison relies on
        // the default one, where it is a full stop.
        CHECK(same_double(*read, std::strtod(text.c_str(), nullptr)));
    }
}

TEST_CASE("parse_float_text: sign, words, white space") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string text;
        double value;
    };
    // The sign has to outlast the number: -1e400 is minus infinity, and -1e-400 is -0.0 although
    // nothing else is left of it. The words are read in any mix of cases.
    const Case accepted[] = {
        {" 1.5 ", 1.5},
        {"-0.0", -0.0},
        {"-0", -0.0},
        {"+2", 2.0},
        {"\u3000-1e3\u2028", -1000.0},
        {"-1e400", -INF},
        {"-1e-400", -0.0},
        {"inf", INF},
        {"-inf", -INF},
        {"+Infinity", INF},
        {"iNF", INF},
        {"-iNfInItY", -INF},
        {"nan", nan},
        {"+nan", nan},
        {"-nan", nan},  // the exact lower-case spellings keep the sign bit clear
        {"-NaN", -nan},
        {"-NAN", -nan},
        {"NaN", nan},
    };
    for (const Case& c : accepted) {
        CAPTURE(c.text);
        const std::optional<double> read = parse_float_text(c.text);
        REQUIRE(read.has_value());
        // A plain == would fail the NaN rows and let 0.0 pass for -0.0.
        CHECK(same_double(*read, c.value));
    }
    // Underscores are refused here although read_integer_text takes them. A word must be complete
    // and end there: infi is more than inf and less than infinity, and nana runs on after nan.
    const std::string refused[] = {"",     "  ",    "-",    "- 1",  "--1",  "+-1", "1_0",   "1 0",
                                   "0x10", "infi",  "nana", "in f", "-+inf", ".",  "1e",    "\u200b1"};
    for (const std::string& text : refused) {
        CAPTURE(text);
        CHECK_FALSE(parse_float_text(text).has_value());
    }
}

}  // TEST_SUITE
