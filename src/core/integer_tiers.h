// The three tiers on which integer-like values are read and combined:
// machine words (64 and 128 bits, with overflow-checked operations that
// never rely on signed overflow) and GMP for everything wider.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "big_integer.h"
#include "value.h"

namespace bse {

// The 128-bit reading of a Bool, Int, Int128, or of a BigInt whose value fits;
// nothing for a wider BigInt and for the non-integer variants.
// On the kind itself, not on number_tier: read on every integer operation,
// where a second switch, over the tier, measured some instructions more.
inline std::optional<int128> to_int128(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
        case ValueKind::Int:
            return int128{value.small_int()};
        case ValueKind::Int128:
            return value.as_int128();
        case ValueKind::BigInt:
            if (value.as_big().fits_int128()) return value.as_big().to_int128();
            return std::nullopt;
        case ValueKind::Float:
        case ValueKind::Str:
        case ValueKind::None:
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Dict:
        case ValueKind::Set:
            return std::nullopt;
    }
    return std::nullopt;
}

// |x| without overflow: -x is undefined for the smallest value of T.
template <class Signed, class Unsigned>
Unsigned magnitude_of(Signed x) {
    const auto bits = static_cast<Unsigned>(x);
    return x < 0 ? Unsigned{0} - bits : bits;
}

// Whether the magnitude of an integer-like value exceeds `limit`.
inline bool magnitude_exceeds(const Value& integer, std::uint64_t limit) {
    if (integer.is(ValueKind::BigInt)) return mpz_cmpabs_ui(integer.as_big().get(), limit) > 0;
    if (integer.is(ValueKind::Int128)) return magnitude_of<int128, uint128>(integer.as_int128()) > limit;
    return magnitude_of<std::int64_t, std::uint64_t>(integer.small_int()) > limit;
}

inline bool is_integer_zero(const Value& integer) {
    if (integer.is(ValueKind::BigInt)) return integer.as_big().sign() == 0;
    if (integer.is(ValueKind::Int128)) return integer.as_int128() == 0;
    return integer.small_int() == 0;
}

inline bool is_negative_integer(const Value& integer) {
    if (integer.is(ValueKind::BigInt)) return integer.as_big().sign() < 0;
    if (integer.is(ValueKind::Int128)) return integer.as_int128() < 0;
    return integer.small_int() < 0;
}

// An integer-like operand as a GMP integer: a BigInt is borrowed, narrower
// variants are widened into owned storage. Pinned in place, because the
// pointer may point into the object itself.
class BigOperand {
public:
    explicit BigOperand(const Value& integer) {
        if (integer.is(ValueKind::BigInt)) {
            z_ = integer.as_big().get();
            return;
        }
        owned_ = to_big_integer(integer);
        z_ = owned_->get();
    }
    BigOperand(const BigOperand&) = delete;
    BigOperand& operator=(const BigOperand&) = delete;

    mpz_srcptr get() const { return z_; }

private:
    std::optional<BigInteger> owned_;
    mpz_srcptr z_;
};

// Checked machine arithmetic: nothing when the exact result does not fit T.
template <class T>
std::optional<T> checked_add(T a, T b) {
    T sum;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

template <class T>
std::optional<T> checked_sub(T a, T b) {
    T difference;
    if (__builtin_sub_overflow(a, b, &difference)) return std::nullopt;
    return difference;
}

template <class T>
std::optional<T> checked_mul(T a, T b) {
    T product;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

// Quotient rounded toward negative infinity and the remainder with the sign
// of the divisor, so that left == quotient * right + remainder.
template <class T>
struct FloorDivision {
    T quotient;
    T remainder;
};

// Fails (nothing) for a zero divisor and for the one overflowing pair, the
// smallest T divided by -1.
template <class T>
std::optional<FloorDivision<T>> checked_floor_divide(T left, T right) {
    if (right == 0) return std::nullopt;
    if (right == -1 && left == std::numeric_limits<T>::min()) return std::nullopt;
    T quotient = left / right;
    T remainder = left % right;
    if (remainder != 0 && ((remainder < 0) != (right < 0))) {
        quotient -= 1;
        remainder += right;
    }
    return FloorDivision<T>{quotient, remainder};
}

}  // namespace bse
