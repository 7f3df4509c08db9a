// Equality, ordering and membership: one relation of each for the language.
#pragma once

#include <cstdint>

#include "../core/eval_error.h"
#include "../core/value.h"

namespace bse {

enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

// Never fails: values that cannot be equal are unequal. An integer and a
// float are equal when their exact values are; a value holding a NaN at any
// depth equals nothing, itself included (there is no identity).
bool values_equal(const Value& a, const Value& b);

// Fails with "Sorry, cannot compare NaN" or
// "Sorry, unsupported operand types for comparison".
Result<Ordering> compare_values(const Value& a, const Value& b);

// Bool of `sought in container`, or of `not in` when negated.
Result<Value> test_membership(const Value& sought, const Value& container, bool negated);

}  // namespace bse
