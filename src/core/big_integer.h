// An owning handle on a GMP integer: the arbitrary-precision tier of the
// integer arithmetic and the payload of the BigInt value variant.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <string_view>

namespace bse {

using int128 = __int128;
using uint128 = unsigned __int128;

// GMP cannot fail an allocation gracefully: it ends the process. Work on
// big integers that may need `bytes` of memory at once asks the C library
// for that much first and gives it back, so that where it cannot be had (an
// address-space limit, an exhausted heap) the evaluation ends with
// std::bad_alloc, which the boundary raises as MemoryError, before GMP is
// called. Amounts below a megabyte are not asked for.
void ensure_memory_for_big_work(std::uint64_t bytes);

class BigInteger {
public:
    BigInteger() { mpz_init(z_); }
    explicit BigInteger(std::int64_t v);
    explicit BigInteger(int128 v);
    BigInteger(const BigInteger& other) { mpz_init_set(z_, other.z_); }
    BigInteger(BigInteger&& other) noexcept {
        // Steal the limbs and leave the source a valid zero without allocating.
        *z_ = *other.z_;
        mpz_init(other.z_);
    }
    BigInteger& operator=(const BigInteger& other) {
        mpz_set(z_, other.z_);
        return *this;
    }
    BigInteger& operator=(BigInteger&& other) noexcept {
        mpz_swap(z_, other.z_);
        return *this;
    }
    ~BigInteger() { mpz_clear(z_); }

    mpz_ptr get() { return z_; }
    mpz_srcptr get() const { return z_; }

    int sign() const { return mpz_sgn(z_); }
    bool fits_int64() const;
    bool fits_int128() const;
    std::int64_t to_int64() const;  // only when fits_int64()
    int128 to_int128() const;       // only when fits_int128()
    std::size_t bit_length() const { return sign() == 0 ? 0 : mpz_sizeinbase(z_, 2); }

private:
    mpz_t z_;
};

}  // namespace bse
