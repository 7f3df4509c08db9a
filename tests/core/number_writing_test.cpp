// Writing numbers as text (src/core/number_writing.h): the shortest
// round-trip text of a double in repr's layouts, and the decimal text of
// integers of every width.
#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "../../src/core/number_reading.h"
#include "../../src/core/number_writing.h"

namespace {

using namespace bse;

constexpr double INF = std::numeric_limits<double>::infinity();

// 10 ** exponent, exact.
Value power_of_ten(unsigned long exponent) {
    // GMP writes the power straight into big, which is then moved into the Value. 10**40 already
    // exceeds 2**127 - 1, about 1.7 * 10**38, so it is beyond the Int128 range.
    BigInteger big;
    mpz_ui_pow_ui(big.get(), 10, exponent);
    return normalize_integer(std::move(big));
}

}  // namespace

TEST_SUITE("number_writing") {

TEST_CASE("float_text writes repr's layouts, positional from 1e-4 to below 1e16") {
    struct Case {
        double x;
        std::string repr;
        // Differs from repr in the exponent alone: no plus sign and no padding to two digits, so
        // 1e-05 becomes 1e-5 and 1e+16 becomes 1e16.
        std::string compact;
    };
    // The rows sit on both sides of each switch of layout: 0.0001 is positional and 1e-5 is not,
    // while 9999999999999998.0, the greatest double below 1e16, is positional and 1e16 is not.
    // Whole numbers in the positional layout end in .0. Zero keeps its minus sign, but NaN is
    // written without one.
    const Case cases[] = {
        {0.0, "0.0", "0.0"},
        {-0.0, "-0.0", "-0.0"},
        {1.0, "1.0", "1.0"},
        {-1.5, "-1.5", "-1.5"},
        {0.1, "0.1", "0.1"},
        {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
        {12345.678, "12345.678", "12345.678"},
        {0.0001, "0.0001", "0.0001"},
        {0.00012, "0.00012", "0.00012"},
        {1e-5, "1e-05", "1e-5"},
        {1.5e-5, "1.5e-05", "1.5e-5"},
        {1e15, "1000000000000000.0", "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0", "9999999999999998.0"},
        {1e16, "1e+16", "1e16"},
        {123456789012345678.0, "1.2345678901234568e+17", "1.2345678901234568e17"},
        {1e22, "1e+22", "1e22"},
        {1e100, "1e+100", "1e100"},
        {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e308"},
        {2.5e-308, "2.5e-308", "2.5e-308"},
        {5e-324, "5e-324", "5e-324"},
        {-5e-324, "-5e-324", "-5e-324"},
        {INF, "inf", "inf"},
        {-INF, "-inf", "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan", "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan", "nan"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.repr);
        CHECK(float_text(c.x) == c.repr);
        CHECK(float_text(c.x, ExponentStyle::Compact) == c.compact);
    }
}

TEST_CASE("float_text reads back as the same double") {
    // Some of these need 17 significant digits, such as 0.2 + 0.1, which is 0.30000000000000004.
    // The neighbours of 1.0 and 1e16 would read back as another double if a digit were dropped.
    const double xs[] = {0.1, 0.2 + 0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-7, 123.456e200, 4.35, 9007199254740993.0,
                         std::nextafter(1.0, 2.0), std::nextafter(1e16, 0.0), 2.2250738585072014e-308};
    for (double x : xs) {
        const std::string text = float_text(x);
        CAPTURE(text);
        const std::optional<double> back = parse_float_text(text);
        REQUIRE(back.has_value());
        // Plain == is enough, as no row is a zero or a NaN.
        CHECK(*back == x);
    }
}

TEST_CASE("append_float appends") {
    std::string out = "x=";
    append_float(out, 2.5);
    append_float(out, 1e16, ExponentStyle::Compact);
    // 2.5 and 1e16 run together because nothing is put between them; separators are up to the
    // caller.
    CHECK(out == "x=2.51e16");
}

TEST_CASE("decimal_text of every integer width, at its edges") {
    struct Case {
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        // Each value is built when its row runs.
        Value (*make)();
        std::string text;
    };
    // The least values are the delicate ones, since -2**63 and -2**127 have no positive
    // counterpart in their own width. ~uint128{0} >> 1 is 2**127 - 1, and the least Int128 is
    // reached by negating that and taking 1 away. Booleans are written as 1 and 0 here, not as
    // words.
    const Case cases[] = {
        {[] { return Value::boolean(true); }, "1"},
        {[] { return Value::boolean(false); }, "0"},
        {[] { return Value::integer(0); }, "0"},
        {[] { return Value::integer(-42); }, "-42"},
        {[] { return Value::integer(std::numeric_limits<std::int64_t>::max()); }, "9223372036854775807"},
        {[] { return Value::integer(std::numeric_limits<std::int64_t>::min()); }, "-9223372036854775808"},
        // An Int128 whatever its value: the kind, not the magnitude, picks the writer.
        {[] { return Value::integer128(0); }, "0"},
        {[] { return Value::integer128(-1); }, "-1"},
        {[] { return Value::integer128(int128{1} << 63); }, "9223372036854775808"},
        {[] { return Value::integer128(static_cast<int128>(~uint128{0} >> 1)); },
         "170141183460469231731687303715884105727"},
        {[] { return Value::integer128(-static_cast<int128>(~uint128{0} >> 1) - 1); },
         "-170141183460469231731687303715884105728"},
        {[] { return Value::big(BigInteger(std::int64_t{7})); }, "7"},
        {[] { return power_of_ten(40); }, "1" + std::string(40, '0')},
        {[] {
             BigInteger big;
             mpz_ui_pow_ui(big.get(), 2, 200);
             // Negates 2**200 in place; GMP allows the result and the operand to be the same
             // number.
             mpz_neg(big.get(), big.get());
             return Value::big(std::move(big));
         },
         "-1606938044258990275541962092341162602522202993782792835301376"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.text);
        const Value value = c.make();
        CHECK(decimal_text(value) == c.text);
        std::string appended = "n=";
        // The text already in the string must stay in front of the digits.
        append_decimal(appended, value);
        CHECK(appended == "n=" + c.text);
    }
}

// The digits of 10**k that GMP estimates at the message limit may be one
// too many, so the rows stay clear of 10**4299.
TEST_CASE("message texts write an integer beyond the message limit as its size") {
    // 10**4298 has 4299 digits and is written in full. 10**4300 has 4301 and becomes its size:
    // 4300 * log2(10) is about 14284.3, hence 14285 bits.
    CHECK(message_decimal_text(power_of_ten(4298)) == "1" + std::string(4298, '0'));
    CHECK(message_decimal_text(power_of_ten(4300)) == "<integer of 14285 bits>");
    CHECK(message_display_text(power_of_ten(4300)) == "<integer of 14285 bits>");
    CHECK(message_display_text(Value::integer(-3)) == "-3");
    // Booleans come out as words here, where decimal_text gives 1 and 0. Floats take repr's
    // layout, with the plus sign in the exponent.
    CHECK(message_display_text(Value::boolean(true)) == "True");
    CHECK(message_display_text(Value::boolean(false)) == "False");
    CHECK(message_display_text(Value::floating(1e16)) == "1e+16");
}

}  // TEST_SUITE
