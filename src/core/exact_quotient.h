// The quotient of two integers as the double nearest to it, rounded once
// from the exact integers as CPython's int true division does: converting
// each operand to a double first rounds twice once either is beyond 2**53
// (10**30 / 10**29 would be 10.000000000000002), and an operand beyond the
// double range would make the quotient nan or inf.
#pragma once

#include <cstdint>
#include <optional>

#include "big_integer.h"

namespace bse {

// Every integer of magnitude up to 2**53 is a double: two of them divide as
// doubles with the single rounding of the division itself.
inline constexpr std::int64_t EXACT_DOUBLE_INTEGER = std::int64_t{1} << 53;

constexpr bool is_exact_double_integer(std::int64_t i) {
    return i >= -EXACT_DOUBLE_INTEGER && i <= EXACT_DOUBLE_INTEGER;
}

// a / b correctly rounded (to nearest, ties to even), for a nonzero b;
// nothing when the rounded magnitude reaches 2**1024.
std::optional<double> exact_quotient(int128 a, int128 b);
std::optional<double> exact_quotient(mpz_srcptr a, mpz_srcptr b);

}  // namespace bse
