#include "big_int_bridge.h"

#include <gmp.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "private_layouts.h"
#include "python_compat.h"

namespace bse {

namespace {

static_assert(std::endian::native == std::endian::little, "the byte route reads ints as little-endian 64-bit words");

// The interpreter's two's-complement export and import: the public route,
// taken wherever the in-place one (private_layouts.h) is not confirmed.
// The word that repeats the sign of `word` in a wider two's complement.
constexpr std::uint64_t sign_extension(std::uint64_t word) { return word >> 63 ? ~std::uint64_t{0} : 0; }

// The int's value in signed two's complement, as whole 64-bit words (least
// significant first) so that GMP copies them instead of assembling limbs
// byte by byte.
bool read_twos_complement(PyObject* integer, std::vector<std::uint64_t>& words) {
    const Py_ssize_t size = int_signed_size(integer);
    if (size < 0) return false;
    words.resize(static_cast<std::size_t>(size) / 8 + 1);
    if (!int_to_signed_bytes(integer, reinterpret_cast<unsigned char*>(words.data()), words.size() * 8)) return false;
    // Words that only repeat the sign of the word below them carry nothing.
    while (words.size() > 1 && words.back() == sign_extension(words[words.size() - 2])) words.pop_back();
    return true;
}

// -(2**127) - 1 and its like need 129 bits, -(2**127) only 128: the word
// count after trimming says which fit.
Value int128_from_words(const std::vector<std::uint64_t>& words) {
    const std::uint64_t high = words.size() > 1 ? words[1] : sign_extension(words[0]);
    return normalize_integer(static_cast<int128>(static_cast<uint128>(high) << 64 | words[0]));
}

// GMP imports magnitudes. A negative x has two's-complement words u, and
// their complement ~u is the magnitude of x minus one.
Value big_from_words(std::vector<std::uint64_t>& words) {
    const bool negative = sign_extension(words.back()) != 0;
    if (negative)
        for (std::uint64_t& word : words) word = ~word;
    ensure_memory_for_big_work(words.size() * sizeof(std::uint64_t));
    BigInteger big;
    mpz_import(big.get(), words.size(), -1, sizeof(std::uint64_t), 0, 0, words.data());
    if (negative) {
        mpz_add_ui(big.get(), big.get(), 1);
        mpz_neg(big.get(), big.get());
    }
    return Value::big(std::move(big));
}

bool value_through_bytes(PyObject* integer, Value& out) {
    std::vector<std::uint64_t> words;
    if (!read_twos_complement(integer, words)) return false;
    out = words.size() <= 2 ? int128_from_words(words) : big_from_words(words);
    return true;
}

PyObject* int128_through_bytes(int128 value) {
    unsigned char bytes[16];
    auto raw = static_cast<uint128>(value);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(raw);
        raw >>= 8;
    }
    return int_from_bytes(bytes, 16, true);
}

PyObject* big_through_bytes(const BigInteger& big) {
    // Whole 64-bit words, so that GMP copies its limbs out instead of
    // splitting them byte by byte.
    std::size_t count = 0;
    std::vector<std::uint64_t> words((mpz_sizeinbase(big.get(), 2) + 63) / 64);
    mpz_export(words.data(), &count, -1, sizeof(std::uint64_t), -1, 0, big.get());
    PyObject* magnitude = int_from_bytes(reinterpret_cast<const unsigned char*>(words.data()), count * 8, false);
    if (!magnitude || big.sign() >= 0) return magnitude;
    PyObject* negated = PyNumber_Negative(magnitude);
    Py_DECREF(magnitude);
    return negated;
}

bool fits_int64(int128 value) {
    return value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max();
}

}  // namespace

bool int_to_value(PyObject* integer, Value& out) {
    if (!int_layout_confirmed()) return value_through_bytes(integer, out);
    out = int_value_in_place(integer);
    return true;
}

PyObject* int128_to_python(int128 value) {
    if (fits_int64(value)) return PyLong_FromLongLong(static_cast<long long>(value));
    return int_layout_confirmed() ? int128_in_place(value) : int128_through_bytes(value);
}

PyObject* big_integer_to_python(const BigInteger& big) {
    if (big.fits_int64()) return PyLong_FromLongLong(big.to_int64());
    return int_layout_confirmed() ? big_in_place(big) : big_through_bytes(big);
}

}  // namespace bse
