#include "decimal_rounding.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>

#include "integer_tiers.h"

namespace bse {

namespace {

// The largest power of ten of a 64-bit word: 10**19 < 2**64 < 10**20.
constexpr std::uint32_t MOST_WORD_POWER_OF_TEN = 19;
// The largest power of ten that is a double: 5**22 < 2**53 < 5**23.
constexpr std::int32_t MOST_EXACT_POWER_OF_TEN = 22;

// From 2**52 on, every double is an integer.
constexpr double FIRST_INTEGRAL_DOUBLE = 0x1p52;
// Every integer up to 2**53 is a double.
constexpr std::uint64_t MOST_EXACT_DOUBLE_INTEGER = std::uint64_t{1} << 53;
// Below 2**63, the integer of a double fits a signed word.
constexpr double TWO_TO_63 = 0x1p63;

// The fixed-point text of a double below 2**52 (fewer than 10**16): a sign,
// 16 digits, the point and the places.
constexpr std::size_t FIXED_TEXT_BYTES = 1 + 16 + 1 + MOST_DECIMAL_PLACES;

std::uint64_t word_power_of_ten(std::uint32_t k) {
    assert(k <= MOST_WORD_POWER_OF_TEN && "10**k fits a word");
    std::uint64_t power = 1;
    for (std::uint32_t i = 0; i < k; ++i) power *= 10;
    return power;
}

// m rounded to a multiple of 10**k (k >= 1), halves to the even multiple.
// `fraction_beyond`: the value rounded lies above m by less than one, so a
// remainder of exactly half is past the half. Since 10**k / 2 is an integer,
// that fraction never moves a remainder below the half past it.
std::uint64_t round_word_magnitude(std::uint64_t m, std::uint32_t k, bool fraction_beyond) {
    assert(m <= std::uint64_t{1} << 63 && "the rounded magnitude stays below 2**64");
    // 10**20 / 2 exceeds every word.
    if (k > MOST_WORD_POWER_OF_TEN) return 0;
    const std::uint64_t unit = word_power_of_ten(k);
    const std::uint64_t quotient = m / unit;
    const std::uint64_t remainder = m % unit;
    const std::uint64_t half = unit / 2;
    const bool up = remainder > half || (remainder == half && (fraction_beyond || (quotient & 1) != 0));
    return (quotient + (up ? 1 : 0)) * unit;
}

// The multiple of 10**k nearest i, halves to the even one, away from zero
// when `fraction_beyond` (as above) breaks a tie.
BigInteger round_big(mpz_srcptr i, std::uint32_t k, bool fraction_beyond) {
    BigInteger unit;
    mpz_ui_pow_ui(unit.get(), 10, k);
    BigInteger quotient;
    BigInteger twice_remainder;
    mpz_tdiv_qr(quotient.get(), twice_remainder.get(), i, unit.get());
    mpz_mul_2exp(twice_remainder.get(), twice_remainder.get(), 1);
    const int against_unit = mpz_cmpabs(twice_remainder.get(), unit.get());
    const bool up = against_unit > 0 || (against_unit == 0 && (fraction_beyond || mpz_odd_p(quotient.get())));
    // The truncated quotient moves away from zero, to i's side.
    if (up && mpz_sgn(i) < 0) mpz_sub_ui(quotient.get(), quotient.get(), 1);
    if (up && mpz_sgn(i) > 0) mpz_add_ui(quotient.get(), quotient.get(), 1);
    mpz_mul(quotient.get(), quotient.get(), unit.get());
    return quotient;
}

// base**0 to base**22, exact in T.
template <class T>
constexpr std::array<T, MOST_EXACT_POWER_OF_TEN + 1> powers_of(T base) {
    std::array<T, MOST_EXACT_POWER_OF_TEN + 1> powers{};
    T power = 1;
    for (T& entry : powers) {
        entry = power;
        power *= base;
    }
    return powers;
}

constexpr auto POWERS_OF_FIVE = powers_of<std::uint64_t>(5);
constexpr auto POWERS_OF_TEN = powers_of<double>(10.0);

// The exact value of a finite |x|: significand * 2**exponent.
struct BinaryValue {
    std::uint64_t significand;
    std::int32_t exponent;
};

BinaryValue binary_value(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto biased_exponent = static_cast<std::int32_t>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased_exponent == 0) return {fraction, -1074};  // a subnormal or a zero
    return {fraction | std::uint64_t{1} << 52, biased_exponent - 1075};
}

// The common case without decimal text: |x| * 10**places is exactly
// significand * 5**places * 2**(exponent + places), below 2**105 for up to
// 22 places, so its integer and fraction are read from 128 bits. When the
// rounded integer is 2**53 at most, it and 10**places are doubles, and one
// division rounds the quotient correctly. Nothing otherwise.
std::optional<double> round_by_exact_scaling(double x, std::int32_t places) {
    if (places > MOST_EXACT_POWER_OF_TEN) return std::nullopt;
    const BinaryValue value = binary_value(x);
    const uint128 scaled = uint128{value.significand} * POWERS_OF_FIVE[places];
    // The binary places of the scaled value; none: x has no digit beyond `places`.
    const std::int32_t point = -(value.exponent + places);
    if (point <= 0) return x;
    // The scaled value, below 2**105, is then under half a unit: it rounds to 0.
    if (point > 105) return std::copysign(0.0, x);
    const uint128 integer = scaled >> point;
    const uint128 fraction = scaled & ((uint128{1} << point) - 1);
    const uint128 half = uint128{1} << (point - 1);
    const bool up = fraction > half || (fraction == half && (integer & 1) != 0);
    const uint128 rounded = integer + (up ? 1 : 0);
    if (rounded > MOST_EXACT_DOUBLE_INTEGER) return std::nullopt;
    return std::copysign(static_cast<double>(static_cast<std::uint64_t>(rounded)) / POWERS_OF_TEN[places], x);
}

// x (finite) to a whole number of places. Where the exact scaling does not
// settle it: the fixed-point text of x, correctly rounded by to_chars, read
// back correctly rounded by from_chars. A double of 2**52 or more is an
// integer and has no fraction to round.
double round_to_fraction_places(double x, std::int32_t places) {
    if (const std::optional<double> rounded = round_by_exact_scaling(x, places)) return *rounded;
    if (std::fabs(x) >= FIRST_INTEGRAL_DOUBLE) return x;
    std::array<char, FIXED_TEXT_BYTES> text;
    const auto written = std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::fixed, places);
    assert(written.ec == std::errc{} && "the fixed-point text fits its buffer");
    // The text's last place is 10**-323 at the finest, above the smallest
    // subnormal: the reading neither underflows nor overflows.
    double rounded = 0.0;
    [[maybe_unused]] const auto read = std::from_chars(text.data(), written.ptr, rounded);
    assert(read.ec == std::errc{} && "the rounded text reads back");
    return rounded;
}

// x (finite) to a multiple of 10**k (k >= 1): its integer part rounded, a
// fraction breaking a tie upward. Nothing when the multiple is beyond the
// double range.
std::optional<double> round_to_tens(double x, std::uint32_t k) {
    const double whole = std::fabs(std::trunc(x));
    const bool fraction_beyond = whole != std::fabs(x);
    double magnitude;
    if (whole < TWO_TO_63) {
        magnitude = static_cast<double>(round_word_magnitude(static_cast<std::uint64_t>(whole), k, fraction_beyond));
    } else {
        BigInteger integer;
        mpz_set_d(integer.get(), whole);  // exact: a double this large is an integer
        magnitude = big_integer_to_double(round_big(integer.get(), k, false));
    }
    if (std::isinf(magnitude)) return std::nullopt;
    return std::copysign(magnitude, x);
}

}  // namespace

std::optional<double> round_to_places(double x, std::int32_t places) {
    if (!std::isfinite(x) || places > MOST_DECIMAL_PLACES) return x;
    if (places < FEWEST_DECIMAL_PLACES) return std::copysign(0.0, x);
    if (places >= 0) return round_to_fraction_places(x, places);
    return round_to_tens(x, static_cast<std::uint32_t>(-places));
}

// log2(10) > 3.321928: with k * 3.321928 >= bits + 1, 10**k >= 2**(bits + 1)
// > 2 * |i|, so |i| is below half the unit.
bool rounds_away_entirely(std::uint64_t magnitude_bits, std::uint64_t k) {
    return k * 3321928 >= (magnitude_bits + 1) * 1000000;
}

int128 round_to_power_of_ten(std::int64_t i, std::uint32_t k) {
    const std::uint64_t magnitude = round_word_magnitude(magnitude_of<std::int64_t, std::uint64_t>(i), k, false);
    return i < 0 ? -int128{magnitude} : int128{magnitude};
}

BigInteger round_to_power_of_ten(mpz_srcptr i, std::uint32_t k) { return round_big(i, k, false); }

}  // namespace bse
