// Hashes of values consistent with the language's equality (values_equal),
// for de-duplicating displays and comparing sets and dicts in linear time.
//
// An integer meets a float by exact value, so equality is transitive and
// one hash per value serves every table: a number that is exactly a double
// (every float but NaN, and every integer a double holds) hashes by that
// double, +0.0 and -0.0 alike; any other integer by its exact value, where
// no float can equal it. A value holding a NaN at any depth (as an element,
// a member, a key or a value) equals nothing, not even itself: it has no
// hash, and no table holds it.
// Seeded once per process, so that no text can be written in advance whose
// members all land on one hash.
#pragma once

#include <cstdint>
#include <optional>

#include "../core/value.h"

namespace bse {

// Nothing when the value holds a NaN.
std::optional<std::uint64_t> hash_value(const Value& value);

}  // namespace bse
