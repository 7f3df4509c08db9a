// Repacking an int's digits into GMP's limbs and back. An int is a sign and
// a run of 30-bit digits, each in a 32-bit word, least significant first; a
// GMP integer a sign and a run of 64-bit limbs. Repacking the one into the
// other costs a few instructions per digit, where the interpreter's two's-
// complement byte export and import cost several per byte. Two routes reach
// an int's digits: PEP 757's export and writer on CPython 3.14 and later
// (big_int_bridge.cpp), the private layout on 3.12 and 3.13
// (private_layouts.h); each checks at import that the digits are as here.
// All inline: one of these runs for every int outside the 64-bit range that
// crosses the boundary, where a call costs as much as repacking a few
// digits.
#pragma once

#include <gmp.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>

#include "../core/big_integer.h"
#include "../core/value.h"

namespace bse {

namespace digits_detail {

using IntDigit = std::uint32_t;
inline constexpr std::size_t INT_DIGIT_BITS = 30;

static_assert(GMP_NUMB_BITS == 64 && GMP_NAIL_BITS == 0, "digits are packed into whole 64-bit limbs");
static_assert(INT_DIGIT_BITS < 64 && INT_DIGIT_BITS <= sizeof(IntDigit) * 8);

inline constexpr IntDigit DIGIT_MASK = (IntDigit{1} << INT_DIGIT_BITS) - 1;

constexpr std::size_t limbs_for_digits(std::size_t digit_count) { return (digit_count * INT_DIGIT_BITS + 63) / 64; }

// Digits and limbs meet on a common boundary every BLOCK_BITS (960 for 30-bit
// digits): the loops below are unrolled over one block, which then runs with
// constant shifts and no branches; only the run after the last whole block
// tests and shifts by counts.
inline constexpr std::size_t BLOCK_BITS = std::lcm(INT_DIGIT_BITS, std::size_t{64});
inline constexpr std::size_t BLOCK_DIGITS = BLOCK_BITS / INT_DIGIT_BITS;
inline constexpr std::size_t BLOCK_LIMBS = BLOCK_BITS / 64;

// Writes the magnitude of `count` digits into limbs_for_digits(count) limbs.
// `window` holds the `filled` low bits of the limb being built; a digit that
// does not fit whole completes it and starts the next. Shifts stay below 64.
[[gnu::always_inline]] inline void pack_run(const IntDigit* digits, std::size_t count, mp_limb_t* limbs) {
    std::uint64_t window = 0;
    std::size_t filled = 0;
#pragma GCC unroll 32
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t d = digits[i];
        window |= d << filled;
        if (filled + INT_DIGIT_BITS < 64) {
            filled += INT_DIGIT_BITS;
            continue;
        }
        *limbs++ = window;
        window = filled + INT_DIGIT_BITS == 64 ? 0 : d >> (64 - filled);
        filled = filled + INT_DIGIT_BITS - 64;
    }
    if (filled > 0) *limbs = window;
}

inline void pack_digits(std::span<const IntDigit> digits, mp_limb_t* limbs) {
    const std::size_t blocks = digits.size() / BLOCK_DIGITS;
    for (std::size_t block = 0; block < blocks; ++block)
        pack_run(digits.data() + block * BLOCK_DIGITS, BLOCK_DIGITS, limbs + block * BLOCK_LIMBS);
    const std::size_t done = blocks * BLOCK_DIGITS;
    pack_run(digits.data() + done, digits.size() - done, limbs + blocks * BLOCK_LIMBS);
}

// Writes `count` digits of the magnitude of `limb_count` limbs, enough digits
// to hold it all. `window` holds the `filled` bits not yet written, fewer
// than a digit's when the next limb is needed.
[[gnu::always_inline]] inline void unpack_run(const mp_limb_t* limbs, std::size_t limb_count, IntDigit* digits,
                                              std::size_t count) {
    std::uint64_t window = 0;
    std::size_t filled = 0;
    std::size_t next = 0;
#pragma GCC unroll 32
    for (std::size_t i = 0; i < count; ++i) {
        if (filled >= INT_DIGIT_BITS) {
            digits[i] = static_cast<IntDigit>(window & DIGIT_MASK);
            window >>= INT_DIGIT_BITS;
            filled -= INT_DIGIT_BITS;
            continue;
        }
        // The top digit may need no bits of a further limb.
        const std::uint64_t limb = next < limb_count ? limbs[next++] : 0;
        digits[i] = static_cast<IntDigit>((window | limb << filled) & DIGIT_MASK);
        window = limb >> (INT_DIGIT_BITS - filled);
        filled += 64 - INT_DIGIT_BITS;
    }
}

}  // namespace digits_detail

using digits_detail::INT_DIGIT_BITS;
using digits_detail::IntDigit;

struct IntDigits {
    std::span<const IntDigit> digits;  // the top one nonzero
    bool negative;
};

// The magnitude of an integer as limbs, the top one nonzero, and its sign.
struct IntLimbs {
    std::span<const mp_limb_t> limbs;
    bool negative;
};

// The narrowest of Int, Int128 and BigInt that holds the int. Magnitudes
// below 2**127 stay on machine words; wider ones (-2**127 among them, which
// normalize_integer narrows again) are assembled in GMP's limbs.
inline Value value_of_digits(IntDigits integer) {
    using namespace digits_detail;
    const std::size_t limb_count = limbs_for_digits(integer.digits.size());
    if (limb_count <= 2) {
        mp_limb_t limbs[2] = {0, 0};
        pack_run(integer.digits.data(), integer.digits.size(), limbs);  // fewer digits than a block
        const uint128 magnitude = uint128{limbs[1]} << 64 | limbs[0];
        if (magnitude >> 127 == 0) {
            const auto value = static_cast<int128>(magnitude);
            return normalize_integer(integer.negative ? -value : value);
        }
    }
    const auto size = static_cast<mp_size_t>(limb_count);
    ensure_memory_for_big_work(limb_count * sizeof(mp_limb_t));
    BigInteger big;
    pack_digits(integer.digits, mpz_limbs_write(big.get(), size));
    mpz_limbs_finish(big.get(), integer.negative ? -size : size);
    return normalize_integer(std::move(big));
}

// An int128's limbs, held here.
class Int128Limbs {
public:
    explicit Int128Limbs(int128 value) : negative_(value < 0) {
        const auto magnitude = negative_ ? uint128{0} - static_cast<uint128>(value) : static_cast<uint128>(value);
        limbs_[0] = static_cast<mp_limb_t>(magnitude);
        limbs_[1] = static_cast<mp_limb_t>(magnitude >> 64);
        count_ = limbs_[1] ? 2 : 1;
    }
    IntLimbs limbs() const { return {{limbs_, count_}, negative_}; }

private:
    mp_limb_t limbs_[2];
    std::size_t count_;
    bool negative_;
};

// A BigInteger's own limbs: valid while it is.
inline IntLimbs limbs_of(const BigInteger& big) {
    return {{mpz_limbs_read(big.get()), mpz_size(big.get())}, big.sign() < 0};
}

// The digits that hold a magnitude; never zero.
inline std::size_t digit_count_for(std::span<const mp_limb_t> limbs) {
    const std::size_t bits = (limbs.size() - 1) * 64 + std::bit_width(limbs.back());
    return (bits + INT_DIGIT_BITS - 1) / INT_DIGIT_BITS;
}

// Writes `digit_count` (digit_count_for(limbs)) digits of the magnitude.
inline void write_digits(std::span<const mp_limb_t> limbs, IntDigit* digits, std::size_t digit_count) {
    using namespace digits_detail;
    const std::size_t blocks = digit_count / BLOCK_DIGITS;
    for (std::size_t block = 0; block < blocks; ++block)
        unpack_run(limbs.data() + block * BLOCK_LIMBS, BLOCK_LIMBS, digits + block * BLOCK_DIGITS, BLOCK_DIGITS);
    const std::size_t done = blocks * BLOCK_LIMBS;
    unpack_run(limbs.data() + done, limbs.size() - done, digits + blocks * BLOCK_DIGITS,
               digit_count - blocks * BLOCK_DIGITS);
}

}  // namespace bse
