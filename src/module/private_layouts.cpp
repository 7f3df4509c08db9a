#include "private_layouts.h"

#include <gmp.h>

#include <bit>
#include <numeric>

#include "../core/internal_fault.h"

namespace bse {

namespace {

#if BSE_PRIVATE_LAYOUTS

// ---- Dicts.

// Whether text_entries_in_place sees what PyDict_Next sees, on a dict with a
// deleted entry among its entries.
bool reading_agrees() {
    PyObject* dict = Py_BuildValue("{sisisi}", "a", 1, "b", 2, "c", 3);
    bool agrees = dict && PyDict_DelItemString(dict, "b") == 0 && PyDict_SetItemString(dict, "d", Py_None) == 0;
    if (agrees) {
        Py_ssize_t position = 0;
        PyObject* key;
        PyObject* object;
        for (const DictTextEntry& entry : text_entries_in_place(dict)) {
            if (!entry.value) continue;
            agrees = agrees && PyDict_Next(dict, &position, &key, &object) && key == entry.key && object == entry.value;
        }
        agrees = agrees && position > 0 && !PyDict_Next(dict, &position, &key, &object);
    }
    Py_XDECREF(dict);
    PyErr_Clear();
    return agrees;
}

// Whether a value filled in place into a copy of a pattern is what the
// copy's lookups find, leaves the pattern as it was, and has the copy
// tracked by the garbage collector when it is a container.
bool filling_agrees() {
    PyObject* pattern = Py_BuildValue("{sOsO}", "a", Py_None, "b", Py_None);
    PyObject* copy = pattern ? PyDict_Copy(pattern) : nullptr;
    PyObject* filled = PyList_New(0);
    const std::span<DictTextEntry> entries = copy ? text_entries_in_place(copy) : std::span<DictTextEntry>();
    bool agrees = filled && entries.size() == 2;
    if (agrees) {
        fill_entry_in_place(copy, entries[1], Py_NewRef(filled));
        agrees = PyDict_GetItemString(copy, "b") == filled && PyDict_GetItemString(copy, "a") == Py_None &&
                 PyDict_GetItemString(pattern, "b") == Py_None && PyObject_GC_IsTracked(copy) &&
                 PyDict_Size(copy) == 2 && Py_REFCNT(filled) == 2;
    }
    Py_XDECREF(filled);
    Py_XDECREF(copy);
    Py_XDECREF(pattern);
    PyErr_Clear();
    return agrees;
}


static_assert(GMP_NUMB_BITS == 64 && GMP_NAIL_BITS == 0, "digits are packed into whole 64-bit limbs");

// ---- Ints: their own digits.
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

// The check at import of the int layout.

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

#endif

}  // namespace

#if BSE_PRIVATE_LAYOUTS

void confirm_private_layouts() {
    layout_detail::dicts_confirmed = reading_agrees() && filling_agrees();
    layout_detail::ints_confirmed = in_place_ints_agree();
}

Value int_value_in_place(PyObject* integer) { return value_of_digits(digits_of(integer)); }

PyObject* int128_in_place(int128 value) {
    const auto magnitude = value < 0 ? uint128{0} - static_cast<uint128>(value) : static_cast<uint128>(value);
    const mp_limb_t limbs[2] = {static_cast<mp_limb_t>(magnitude), static_cast<mp_limb_t>(magnitude >> 64)};
    return int_of_limbs({limbs, limbs[1] ? 2u : 1u}, value < 0);
}

PyObject* big_in_place(const BigInteger& big) {
    return int_of_limbs({mpz_limbs_read(big.get()), mpz_size(big.get())}, big.sign() < 0);
}

#else

// Nothing is confirmed on an interpreter these layouts were not checked on.
void confirm_private_layouts() {}

namespace {
[[noreturn]] void refuse_in_place() { throw InternalFault("in-place int layout used where it is not confirmed"); }
}  // namespace

Value int_value_in_place(PyObject*) { refuse_in_place(); }
PyObject* int128_in_place(int128) { refuse_in_place(); }
PyObject* big_in_place(const BigInteger&) { refuse_in_place(); }

#endif

}  // namespace bse
