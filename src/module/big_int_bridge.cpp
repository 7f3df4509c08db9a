#include "big_int_bridge.h"

#include <gmp.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "int_digits.h"
#include "private_layouts.h"
#include "python_compat.h"

namespace bse {

namespace {

static_assert(std::endian::native == std::endian::little, "the byte route reads ints as little-endian 64-bit words");

// ---- The interpreter's two's-complement export and import: the route
// taken wherever the digits' own is not confirmed.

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

// ---- The int's own digits, repacked (int_digits.h): through PEP 757's
// export and writer from CPython 3.14 on, in the private layout before.

#if BSE_HAS_INT_EXPORT

bool export_confirmed = false;

// The interpreter's own digits as the repacking reads and writes them.
bool native_layout_is_repacked() {
    const PyLongLayout* layout = PyLong_GetNativeLayout();
    const int little_endian = -1;
    const int least_significant_first = -1;
    return layout->bits_per_digit == INT_DIGIT_BITS && layout->digit_size == sizeof(IntDigit) &&
           layout->digits_order == least_significant_first && layout->digit_endianness == little_endian;
}

// An export holds a reference to the int until it is freed.
class IntExport {
public:
    IntExport() = default;
    IntExport(const IntExport&) = delete;
    IntExport& operator=(const IntExport&) = delete;
    ~IntExport() { PyLong_FreeExport(&export_); }

    bool read(PyObject* integer) { return PyLong_Export(integer, &export_) == 0; }
    // Only after a successful read.
    Value value() const {
        if (!export_.digits) return Value::integer(export_.value);  // it fits 64 bits
        const std::span<const IntDigit> digits{static_cast<const IntDigit*>(export_.digits),
                                               static_cast<std::size_t>(export_.ndigits)};
        return value_of_digits({digits, export_.negative != 0});
    }

private:
    PyLongExport export_{};
};

bool digits_confirmed() { return export_confirmed; }

bool value_through_digits(PyObject* integer, Value& out) {
    IntExport exported;
    if (!exported.read(integer)) return false;
    out = exported.value();
    return true;
}

PyObject* int_through_digits(IntLimbs integer) {
    const std::size_t digit_count = digit_count_for(integer.limbs);
    void* digits = nullptr;
    PyLongWriter* writer = PyLongWriter_Create(integer.negative, static_cast<Py_ssize_t>(digit_count), &digits);
    if (!writer) return nullptr;
    write_digits(integer.limbs, static_cast<IntDigit*>(digits), digit_count);
    return PyLongWriter_Finish(writer);
}

#else

// Before 3.14 the digits are reached in place, once confirm_private_layouts()
// has checked their layout.
bool digits_confirmed() { return int_layout_confirmed(); }

bool value_through_digits(PyObject* integer, Value& out) {
    out = int_value_in_place(integer);
    return true;
}

PyObject* int_through_digits(IntLimbs integer) { return int_in_place(integer); }

#endif

bool fits_int64(int128 value) {
    return value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max();
}

}  // namespace

void confirm_int_export() {
#if BSE_HAS_INT_EXPORT
    export_confirmed = native_layout_is_repacked();
#endif
}

bool int_to_value(PyObject* integer, Value& out) {
    return digits_confirmed() ? value_through_digits(integer, out) : value_through_bytes(integer, out);
}

PyObject* int128_to_python(int128 value) {
    if (fits_int64(value)) return PyLong_FromLongLong(static_cast<long long>(value));
    return digits_confirmed() ? int_through_digits(Int128Limbs(value).limbs()) : int128_through_bytes(value);
}

PyObject* big_integer_to_python(const BigInteger& big) {
    if (big.fits_int64()) return PyLong_FromLongLong(big.to_int64());
    return digits_confirmed() ? int_through_digits(limbs_of(big)) : big_through_bytes(big);
}

}  // namespace bse
