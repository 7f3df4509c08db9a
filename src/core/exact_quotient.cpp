#include "exact_quotient.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cfloat>
#include <cmath>

#include "integer_tiers.h"

namespace bse {

namespace {

// The bits of |a| / |b| that one rounding needs: the 53 of a double's
// significand, two or three more to round them, and whether anything below
// those was dropped (the sticky bit): floor(|a| * 2**-shift / |b|).
struct ScaledQuotient {
    std::uint64_t bits;
    bool inexact;
};

// With |a| of A bits and |b| of B bits, |a / b| lies in [2**(A-B-1),
// 2**(A-B+1)): a scale of 2**-(A-B-55) puts the quotient in [2**54, 2**56).
// Below the normal range the scale stops, and the quotient keeps fewer bits,
// as many as a subnormal holds, and the same two or three for rounding.
std::int64_t scale_for(std::int64_t bit_difference) {
    return std::max<std::int64_t>(bit_difference, DBL_MIN_EXP) - DBL_MANT_DIG - 2;
}

// One rounding of the scaled quotient, half to even with the sticky bit,
// to the bits the result's double holds, then the scale undone (exactly:
// ldexp of a significand that fits). Nothing when the result reaches 2**1024.
std::optional<double> round_scaled_quotient(ScaledQuotient quotient, std::int64_t shift) {
    const auto quotient_bits = static_cast<std::int64_t>(std::bit_width(quotient.bits));
    const std::int64_t extra_bits = std::max<std::int64_t>(quotient_bits, DBL_MIN_EXP - shift) - DBL_MANT_DIG;
    assert((extra_bits == 2 || extra_bits == 3) && "the scale leaves two or three bits to round away");
    const std::uint64_t half = std::uint64_t{1} << (extra_bits - 1);
    std::uint64_t bits = quotient.bits | std::uint64_t{quotient.inexact};
    // Up when the half bit is set and anything below it, or the last kept bit, is too.
    if ((bits & half) != 0 && (bits & (3 * half - 1)) != 0) bits += half;
    bits &= ~(2 * half - 1);
    const double significand = static_cast<double>(bits);
    const std::int64_t top = shift + quotient_bits;
    if (top > DBL_MAX_EXP || (top == DBL_MAX_EXP && significand == std::ldexp(1.0, static_cast<int>(quotient_bits))))
        return std::nullopt;
    return std::ldexp(significand, static_cast<int>(shift));
}

// a / b from the sign of the quotient, the bit lengths of the two
// magnitudes (0 for a zero dividend) and `scaled_quotient_of(shift)`, which
// divides them exactly at that scale.
template <class ScaledQuotientOf>
std::optional<double> signed_quotient(bool negative, std::int64_t dividend_bits, std::int64_t divisor_bits,
                                      ScaledQuotientOf scaled_quotient_of) {
    const double sign = negative ? -1.0 : 1.0;
    const std::int64_t difference = dividend_bits - divisor_bits;
    // A zero dividend, or a quotient below 2**-1075, half the smallest subnormal.
    if (dividend_bits == 0 || difference < DBL_MIN_EXP - DBL_MANT_DIG - 1) return std::copysign(0.0, sign);
    if (difference > DBL_MAX_EXP) return std::nullopt;
    const std::int64_t shift = scale_for(difference);
    const std::optional<double> magnitude = round_scaled_quotient(scaled_quotient_of(shift), shift);
    if (!magnitude) return std::nullopt;
    return std::copysign(*magnitude, sign);
}

// A dividend of 128 bits and a divisor of 64: scaled up, the dividend has
// as many bits as the divisor and 55 more, within 128; scaled down (by at
// most 72), it drops bits.
ScaledQuotient scaled_quotient(uint128 a, std::uint64_t b, std::int64_t shift) {
    if (shift > 0) {
        const uint128 dividend = a >> shift;
        const bool dropped = (a & ((uint128{1} << shift) - 1)) != 0;
        return {static_cast<std::uint64_t>(dividend / b), dropped || dividend % b != 0};
    }
    const uint128 dividend = a << -shift;
    return {static_cast<std::uint64_t>(dividend / b), dividend % b != 0};
}

std::int64_t bit_length(uint128 magnitude) {
    const auto high = static_cast<std::uint64_t>(magnitude >> 64);
    if (high != 0) return 64 + std::bit_width(high);
    return std::bit_width(static_cast<std::uint64_t>(magnitude));
}

// mpz_sizeinbase counts one digit for zero.
std::int64_t bit_length(mpz_srcptr z) { return mpz_sgn(z) == 0 ? 0 : static_cast<std::int64_t>(mpz_sizeinbase(z, 2)); }

// Any magnitudes: the scaled dividend has as many bits as |b| and 56 more,
// so the division takes a pass over |b| and the scaling one over |a|.
ScaledQuotient scaled_quotient(mpz_srcptr a, mpz_srcptr b, std::int64_t shift) {
    BigInteger dividend;
    bool dropped = false;
    if (shift > 0) {
        const auto bits = static_cast<mp_bitcnt_t>(shift);
        mpz_tdiv_q_2exp(dividend.get(), a, bits);
        // The lowest set bit of a negative number's two's complement is that of its magnitude.
        dropped = mpz_scan1(a, 0) < bits;
    } else {
        mpz_mul_2exp(dividend.get(), a, static_cast<mp_bitcnt_t>(-shift));
    }
    BigInteger quotient;
    mpz_tdiv_qr(quotient.get(), dividend.get(), dividend.get(), b);  // the dividend becomes the remainder
    // The limb of the magnitude: the quotient is below 2**56.
    return {mpz_getlimbn(quotient.get(), 0), dropped || dividend.sign() != 0};
}

}  // namespace

std::optional<double> exact_quotient(int128 a, int128 b) {
    const auto dividend = magnitude_of<int128, uint128>(a);
    const auto divisor = magnitude_of<int128, uint128>(b);
    if (divisor >> 64 != 0) return exact_quotient(BigInteger(a).get(), BigInteger(b).get());
    return signed_quotient((a < 0) != (b < 0), bit_length(dividend), bit_length(divisor), [&](std::int64_t shift) {
        return scaled_quotient(dividend, static_cast<std::uint64_t>(divisor), shift);
    });
}

std::optional<double> exact_quotient(mpz_srcptr a, mpz_srcptr b) {
    return signed_quotient((mpz_sgn(a) < 0) != (mpz_sgn(b) < 0), bit_length(a), bit_length(b),
                           [&](std::int64_t shift) { return scaled_quotient(a, b, shift); });
}

}  // namespace bse
