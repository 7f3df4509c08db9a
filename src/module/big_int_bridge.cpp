#include "big_int_bridge.h"

#include <gmp.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "python_compat.h"

namespace bse {

namespace {

static_assert(GMP_NUMB_BITS == 64 && GMP_NAIL_BITS == 0, "digits are packed into whole 64-bit limbs");
static_assert(std::endian::native == std::endian::little, "the byte route reads ints as little-endian 64-bit words");

// ---- In place: an int's own digits.
//
// An int is a PyLongObject: lv_tag holds the digit count above
// _PyLong_NON_SIZE_BITS flag bits, the lowest two of which are the sign
// (0 positive, 1 zero, 2 negative); ob_digit holds the magnitude, least
// significant digit first, the top one nonzero. 3.12 and 3.13 share that
// layout; their headers declare the struct and the masks but keep the sign
// codes private, so in_place_ints_agree checks them once before any int is
// read or written this way.

constexpr std::uintptr_t NEGATIVE_SIGN = 2;
constexpr std::size_t DIGIT_BITS = PyLong_SHIFT;

bool int_layout_confirmed = false;

struct IntDigits {
    std::span<const digit> digits;
    bool negative;
};

IntDigits digits_of(PyObject* integer) {
    const auto* object = reinterpret_cast<const PyLongObject*>(integer);
    const std::uintptr_t tag = object->long_value.lv_tag;
    return {{object->long_value.ob_digit, static_cast<std::size_t>(tag >> _PyLong_NON_SIZE_BITS)},
            (tag & _PyLong_SIGN_MASK) == NEGATIVE_SIGN};
}

constexpr std::size_t limbs_for_digits(std::size_t digit_count) { return (digit_count * DIGIT_BITS + 63) / 64; }

// Digits and limbs meet on a common boundary every BLOCK_BITS (960 for 30-bit
// digits): the loops below are unrolled over one block, which then runs with
// constant shifts and no branches; only the run after the last whole block
// tests and shifts by counts.
constexpr std::size_t BLOCK_BITS = std::lcm(DIGIT_BITS, std::size_t{64});
constexpr std::size_t BLOCK_DIGITS = BLOCK_BITS / DIGIT_BITS;
constexpr std::size_t BLOCK_LIMBS = BLOCK_BITS / 64;

// Writes the magnitude of `count` digits into limbs_for_digits(count) limbs.
// `window` holds the `filled` low bits of the limb being built; a digit that
// does not fit whole completes it and starts the next. Shifts stay below 64.
[[gnu::always_inline]] inline void pack_run(const digit* digits, std::size_t count, mp_limb_t* limbs) {
    std::uint64_t window = 0;
    std::size_t filled = 0;
#pragma GCC unroll 32
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t d = digits[i];
        window |= d << filled;
        if (filled + DIGIT_BITS < 64) {
            filled += DIGIT_BITS;
            continue;
        }
        *limbs++ = window;
        window = filled + DIGIT_BITS == 64 ? 0 : d >> (64 - filled);
        filled = filled + DIGIT_BITS - 64;
    }
    if (filled > 0) *limbs = window;
}

void pack_digits(std::span<const digit> digits, mp_limb_t* limbs) {
    const std::size_t blocks = digits.size() / BLOCK_DIGITS;
    for (std::size_t block = 0; block < blocks; ++block)
        pack_run(digits.data() + block * BLOCK_DIGITS, BLOCK_DIGITS, limbs + block * BLOCK_LIMBS);
    const std::size_t done = blocks * BLOCK_DIGITS;
    pack_run(digits.data() + done, digits.size() - done, limbs + blocks * BLOCK_LIMBS);
}

// Writes `count` digits of the magnitude of `limb_count` limbs, enough digits
// to hold it all. `window` holds the `filled` bits not yet written, fewer
// than a digit's when the next limb is needed.
[[gnu::always_inline]] inline void unpack_run(const mp_limb_t* limbs, std::size_t limb_count, digit* digits,
                                              std::size_t count) {
    std::uint64_t window = 0;
    std::size_t filled = 0;
    std::size_t next = 0;
#pragma GCC unroll 32
    for (std::size_t i = 0; i < count; ++i) {
        if (filled >= DIGIT_BITS) {
            digits[i] = static_cast<digit>(window & PyLong_MASK);
            window >>= DIGIT_BITS;
            filled -= DIGIT_BITS;
            continue;
        }
        // The top digit may need no bits of a further limb.
        const std::uint64_t limb = next < limb_count ? limbs[next++] : 0;
        digits[i] = static_cast<digit>((window | limb << filled) & PyLong_MASK);
        window = limb >> (DIGIT_BITS - filled);
        filled += 64 - DIGIT_BITS;
    }
}

void unpack_limbs(std::span<const mp_limb_t> limbs, digit* digits, std::size_t digit_count) {
    const std::size_t blocks = digit_count / BLOCK_DIGITS;
    for (std::size_t block = 0; block < blocks; ++block)
        unpack_run(limbs.data() + block * BLOCK_LIMBS, BLOCK_LIMBS, digits + block * BLOCK_DIGITS, BLOCK_DIGITS);
    const std::size_t done = blocks * BLOCK_LIMBS;
    unpack_run(limbs.data() + done, limbs.size() - done, digits + blocks * BLOCK_DIGITS,
               digit_count - blocks * BLOCK_DIGITS);
}

// Magnitudes below 2**127 stay on machine words; wider ones (-2**127 among
// them, which normalize_integer narrows again) are assembled in GMP's limbs.
Value value_of_digits(IntDigits integer) {
    const std::size_t limb_count = limbs_for_digits(integer.digits.size());
    if (limb_count <= 2) {
        mp_limb_t limbs[2] = {0, 0};
        pack_digits(integer.digits, limbs);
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

// A new int of the magnitude in `limbs` (the top one nonzero) and the sign,
// outside the 64-bit range: smaller values have cached and compact forms
// that PyLong_FromLongLong makes.
PyObject* int_of_limbs(std::span<const mp_limb_t> limbs, bool negative) {
    const std::size_t bits = (limbs.size() - 1) * 64 + std::bit_width(limbs.back());
    const std::size_t digit_count = (bits + DIGIT_BITS - 1) / DIGIT_BITS;
    PyLongObject* result = _PyLong_New(static_cast<Py_ssize_t>(digit_count));
    if (!result) return nullptr;
    unpack_limbs(limbs, result->long_value.ob_digit, digit_count);
    if (negative) result->long_value.lv_tag = (result->long_value.lv_tag & ~std::uintptr_t{_PyLong_SIGN_MASK}) | NEGATIVE_SIGN;
    return reinterpret_cast<PyObject*>(result);
}

PyObject* int128_in_place(int128 value) {
    const auto magnitude = value < 0 ? uint128{0} - static_cast<uint128>(value) : static_cast<uint128>(value);
    const mp_limb_t limbs[2] = {static_cast<mp_limb_t>(magnitude), static_cast<mp_limb_t>(magnitude >> 64)};
    return int_of_limbs({limbs, limbs[1] ? 2u : 1u}, value < 0);
}

PyObject* big_in_place(const BigInteger& big) {
    return int_of_limbs({mpz_limbs_read(big.get()), mpz_size(big.get())}, big.sign() < 0);
}

// ---- Through bytes: the interpreter's two's-complement export and import,
// for an interpreter whose ints are laid out otherwise.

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

// ---- The check at import.

// Whether an int read in place has the sign the interpreter gives it, and
// written back in place equals it, for values of both wide variants and
// both signs, on each side of the limb and digit boundaries.
bool int_agrees_in_place(PyObject* integer, PyObject* zero) {
    const IntDigits digits = digits_of(integer);
    if (digits.negative != (PyObject_RichCompareBool(integer, zero, Py_LT) == 1)) return false;
    const Value value = value_of_digits(digits);
    PyObject* written = value.is(ValueKind::BigInt)   ? big_in_place(value.as_big())
                        : value.is(ValueKind::Int128) ? int128_in_place(value.as_int128())
                                                      : nullptr;
    const bool agrees = written && PyObject_RichCompareBool(written, integer, Py_EQ) == 1;
    Py_XDECREF(written);
    return agrees;
}

bool in_place_ints_agree() {
    static constexpr const char* SAMPLES[] = {
        "18446744073709551616",                       // 2**64
        "-18446744073709551617",                      // -(2**64 + 1)
        "-170141183460469231731687303715884105728",   // -(2**127)
        "340282366920938463463374607431768211457",    // 2**128 + 1
        "-1329227995784915872903807060280344575",     // -(2**120 - 1)
        "-123456789012345678901234567890123456789012345678901234567890",
    };
    PyObject* zero = PyLong_FromLong(0);
    bool agrees = zero != nullptr;
    for (const char* text : SAMPLES) {
        PyObject* integer = agrees ? PyLong_FromString(text, nullptr, 10) : nullptr;
        agrees = integer && int_agrees_in_place(integer, zero);
        Py_XDECREF(integer);
    }
    Py_XDECREF(zero);
    PyErr_Clear();
    return agrees;
}

bool fits_int64(int128 value) {
    return value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max();
}

}  // namespace

void confirm_int_layout() { int_layout_confirmed = in_place_ints_agree(); }

bool int_to_value(PyObject* integer, Value& out) {
    if (!int_layout_confirmed) return value_through_bytes(integer, out);
    out = value_of_digits(digits_of(integer));
    return true;
}

PyObject* int128_to_python(int128 value) {
    if (fits_int64(value)) return PyLong_FromLongLong(static_cast<long long>(value));
    return int_layout_confirmed ? int128_in_place(value) : int128_through_bytes(value);
}

PyObject* big_integer_to_python(const BigInteger& big) {
    if (big.fits_int64()) return PyLong_FromLongLong(big.to_int64());
    return int_layout_confirmed ? big_in_place(big) : big_through_bytes(big);
}

}  // namespace bse
