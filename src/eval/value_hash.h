// Hashes of values consistent with the language's equality (values_equal),
// for de-duplicating displays and comparing sets and dicts in linear time.
//
// The equality compares an integer with a float through the integer's
// nearest double, so it is not transitive: 2**60 + 1 equals 2.0**60, which
// equals 2**60 + 2, yet the two integers differ; and set equality (each
// member of one equals some member of the other) is then not even
// symmetric. What holds:
//   - a value whose numbers are all below 2**53 in magnitude (not wide)
//     equals only such values, and exactly;
//   - among values without floats of 2**53 or more and NaNs (not rounded),
//     equality is exact;
//   - among values without integers of 2**53 or more (no big_ints),
//     equality is that of the doubles, and a NaN equals nothing.
// So every value gets three hashes, each consistent with equality on its
// domain:
//   - `coarse`, on all values: numbers by their nearest double, sets and
//     dicts with wide members (keys) by their size alone;
//   - `exact`, on values that are not rounded: numbers by exact value;
//   - `doubles`, on values without big_ints: numbers by their double.
// Among values without wide sets or dicts inside (`flat`), two values with
// the same floats of 2**53 or more at the same places (`float_places`) are
// equal exactly when their exact hashes agree and the values compare equal;
// only values whose rounded floats sit elsewhere need comparing one by one.
// All are seeded once per process, so that no text can be written in
// advance whose members all land on one hash.
#pragma once

#include <cstdint>

#include "../core/value.h"

namespace bse {

struct ValueHash {
    std::uint64_t coarse = 0;
    std::uint64_t exact = 0;
    std::uint64_t doubles = 0;
    std::uint64_t float_places = 0;  // where the rounded floats are, in order
    // Holds, at any depth, a float of magnitude 2**53 or more (an infinity
    // too) or a NaN.
    bool rounded = false;
    // Holds, at any depth, an integer of magnitude 2**53 or more.
    bool big_ints = false;
    // Holds a NaN reached through lists and tuples only: such a value equals
    // nothing, not even itself.
    bool never_equal = false;
    // Holds no set or dict with wide members (keys).
    bool flat = true;

    bool wide() const { return rounded || big_ints; }
};

ValueHash hash_value(const Value& value);

}  // namespace bse
