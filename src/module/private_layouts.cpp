#include "private_layouts.h"

#include "int_digits.h"

namespace bse {

namespace {

#if BSE_PRIVATE_DICT_LAYOUT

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


#endif

#if BSE_PRIVATE_INT_LAYOUT

// ---- Ints: their own digits.
//
// An int is a PyLongObject: lv_tag holds the digit count above
// _PyLong_NON_SIZE_BITS flag bits, the lowest two of which are the sign
// (0 positive, 1 zero, 2 negative); ob_digit holds the magnitude, least
// significant digit first, the top one nonzero. 3.12 and 3.13 share that
// layout; their headers declare the struct and the masks but keep the sign
// codes private, so in_place_ints_agree checks them once before any int is
// read or written this way. Digits of another width (a build configured
// for 15-bit digits) are never read in place.

constexpr std::uintptr_t NEGATIVE_SIGN = 2;
constexpr bool DIGITS_AS_REPACKED = PyLong_SHIFT == INT_DIGIT_BITS && sizeof(digit) == sizeof(IntDigit);

IntDigits digits_of(PyObject* integer) {
    const auto* object = reinterpret_cast<const PyLongObject*>(integer);
    const std::uintptr_t tag = object->long_value.lv_tag;
    return {{reinterpret_cast<const IntDigit*>(object->long_value.ob_digit),
             static_cast<std::size_t>(tag >> _PyLong_NON_SIZE_BITS)},
            (tag & _PyLong_SIGN_MASK) == NEGATIVE_SIGN};
}

// A new int of the magnitude and sign, outside the 64-bit range: smaller
// values have cached and compact forms that PyLong_FromLongLong makes.
PyObject* int_of_limbs(IntLimbs integer) {
    const std::size_t digit_count = digit_count_for(integer.limbs);
    PyLongObject* result = _PyLong_New(static_cast<Py_ssize_t>(digit_count));
    if (!result) return nullptr;
    write_digits(integer.limbs, reinterpret_cast<IntDigit*>(result->long_value.ob_digit), digit_count);
    if (integer.negative)
        result->long_value.lv_tag = (result->long_value.lv_tag & ~std::uintptr_t{_PyLong_SIGN_MASK}) | NEGATIVE_SIGN;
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
    PyObject* written = value.is(ValueKind::BigInt)   ? int_of_limbs(limbs_of(value.as_big()))
                        : value.is(ValueKind::Int128) ? int_of_limbs(Int128Limbs(value.as_int128()).limbs())
                                                      : nullptr;
    const bool agrees = written && PyObject_RichCompareBool(written, integer, Py_EQ) == 1;
    Py_XDECREF(written);
    return agrees;
}

bool in_place_ints_agree() {
    if (!DIGITS_AS_REPACKED) return false;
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

// On an interpreter these layouts were not checked on, nothing is confirmed.
void confirm_private_layouts() {
#if BSE_PRIVATE_DICT_LAYOUT
    layout_detail::dicts_confirmed = reading_agrees() && filling_agrees();
#endif
#if BSE_PRIVATE_INT_LAYOUT
    layout_detail::ints_confirmed = in_place_ints_agree();
#endif
}

#if BSE_PRIVATE_INT_LAYOUT

Value int_value_in_place(PyObject* integer) { return value_of_digits(digits_of(integer)); }

PyObject* int_in_place(IntLimbs integer) { return int_of_limbs(integer); }

#endif

}  // namespace bse
