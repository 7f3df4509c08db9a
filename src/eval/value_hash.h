// Hashes of values consistent with the language's equality (values_equal),
// for de-duplicating displays and comparing sets and dicts in linear time.
//
// The equality compares an integer with a float through the integer's
// nearest double, so it is not transitive: 2**60 + 1 equals 2.0**60, which
// equals 2**60 + 2, yet the two integers differ. Every value therefore gets
// two hashes:
//   - `coarse` hashes each number by its nearest double: equal values
//     always have equal coarse hashes;
//   - `exact` hashes each number by its exact value. Among values that hold
//     no float of magnitude 2**53 or more and no NaN (`rounded` is false),
//     equality is exact and transitive, and equal values have equal exact
//     hashes, sets and dicts included.
// Both are seeded once per process, so that no text can be written in
// advance whose members all land on one hash.
#pragma once

#include <cstdint>

#include "value.h"

namespace bse {

struct ValueHash {
    std::uint64_t coarse = 0;
    std::uint64_t exact = 0;
    // Holds, at any depth, a float of magnitude 2**53 or more (or an
    // infinity) or a NaN: equal values may then differ in their exact hash.
    bool rounded = false;
    // Holds a NaN reached through lists and tuples only: such a value equals
    // nothing, not even itself.
    bool never_equal = false;
    // Holds, at any depth, a number of magnitude 2**53 or more or a NaN. A
    // value without one never equals a value with one, and equality among
    // such values is exact; so a set or dict whose members (keys) have none
    // can hash by its content in both hashes.
    bool wide = false;
};

ValueHash hash_value(const Value& value);

}  // namespace bse
