#include "big_integer.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace bse {

namespace {

// GMP has no 128-bit import; build the magnitude from two 64-bit halves.
void set_uint128(mpz_ptr z, uint128 magnitude) {
    const std::uint64_t halves[2] = {static_cast<std::uint64_t>(magnitude),
                                     static_cast<std::uint64_t>(magnitude >> 64)};
    mpz_import(z, 2, -1, sizeof(std::uint64_t), 0, 0, halves);
}

uint128 low_128_bits_of_magnitude(mpz_srcptr z) {
    const std::size_t limbs = mpz_size(z);
    uint128 magnitude = 0;
    static_assert(sizeof(mp_limb_t) == 8, "64-bit limbs expected");
    if (limbs > 0) magnitude = mpz_getlimbn(z, 0);
    if (limbs > 1) magnitude |= static_cast<uint128>(mpz_getlimbn(z, 1)) << 64;
    return magnitude;
}

constexpr std::uint64_t CHECKED_BYTES = std::uint64_t{1} << 20;

}  // namespace

void ensure_memory_for_big_work(std::uint64_t bytes) {
    if (bytes < CHECKED_BYTES) [[likely]] return;
    void* trial = bytes <= SIZE_MAX ? std::malloc(static_cast<std::size_t>(bytes)) : nullptr;
    // The compiler may drop an allocation that nothing uses, and assume it
    // succeeded: the empty asm uses it.
    asm volatile("" : : "r"(trial) : "memory");
    if (!trial) throw std::bad_alloc();
    std::free(trial);
}

BigInteger::BigInteger(std::int64_t v) {
    // mpz_init_set_si takes a long, which is 64 bits on the platforms we build for.
    static_assert(sizeof(long) == 8, "64-bit long expected");
    mpz_init_set_si(z_, v);
}

BigInteger::BigInteger(int128 v) {
    mpz_init(z_);
    // Negating in unsigned arithmetic: -v overflows for the smallest int128.
    const uint128 magnitude = v < 0 ? uint128(0) - static_cast<uint128>(v) : static_cast<uint128>(v);
    set_uint128(z_, magnitude);
    if (v < 0) mpz_neg(z_, z_);
}

bool BigInteger::fits_int64() const { return mpz_fits_slong_p(z_) != 0; }

bool BigInteger::fits_int128() const {
    const std::size_t bits = bit_length();
    if (bits < 128) return true;
    if (bits > 128 || sign() > 0) return false;
    // A negative 128-bit magnitude fits only as -2**127 exactly.
    return mpz_scan1(z_, 0) == 127;
}

std::int64_t BigInteger::to_int64() const { return mpz_get_si(z_); }

int128 BigInteger::to_int128() const {
    const uint128 magnitude = low_128_bits_of_magnitude(z_);
    return sign() < 0 ? static_cast<int128>(uint128(0) - magnitude) : static_cast<int128>(magnitude);
}

}  // namespace bse
