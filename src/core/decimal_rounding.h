// Rounding to decimal places, half to even on the exact value, as CPython's
// round(x, ndigits) does. A double's own decimal value decides, never
// x * 10**n: 2.675 is 2.67499999999999982236431605997495353221893310546875,
// so it rounds to 2.67, while the double product 2.675 * 100 is exactly
// 267.5. An integer rounds to a multiple of 10**k.
#pragma once

#include <cstdint>
#include <optional>

#include "big_integer.h"

namespace bse {

// Beyond this many places no double has a digit left to round: x stays.
inline constexpr std::int32_t MOST_DECIMAL_PLACES = 323;
// Below this many (to multiples of 10**309 and beyond), half the unit
// exceeds every double: a zero of x's sign remains.
inline constexpr std::int32_t FEWEST_DECIMAL_PLACES = -308;

// x rounded to `places` decimal places (a negative count rounds to tens,
// hundreds, ...); a NaN or an infinity stays. Nothing when the rounded
// value is beyond the double range (round(1.7976931348623157e308, -308)).
std::optional<double> round_to_places(double x, std::int32_t places);

// Whether every digit of an integer of `magnitude_bits` bits rounds away at
// a multiple of 10**k (k >= 1), from its size alone: then the result is 0
// without 10**k being built.
bool rounds_away_entirely(std::uint64_t magnitude_bits, std::uint64_t k);

// i rounded to the nearest multiple of 10**k (k >= 1), halves to the even
// multiple.
int128 round_to_power_of_ten(std::int64_t i, std::uint32_t k);
BigInteger round_to_power_of_ten(mpz_srcptr i, std::uint32_t k);

}  // namespace bse
