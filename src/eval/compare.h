// Equality, ordering and membership: one relation of each for the language.
#pragma once

#include <cstdint>

#include "../core/eval_error.h"
#include "../core/value.h"

namespace bse {

enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

// Never fails: values that cannot be equal are unequal. An integer and a
// float are equal when their exact values are; a value holding a NaN at any
// depth equals nothing, itself included (there is no identity). Values
// nested deeper than the stack left can compare are unequal, and the
// shortfall is noted (take_stack_shortfall, stack_guard.h).
bool values_equal(const Value& a, const Value& b);

// Bool of `a == b`, or of `!=` when negated; refused as too deeply nested
// where values_equal ran short of stack.
Result<Value> test_equality(const Value& a, const Value& b, bool negated);

// Fails with "Sorry, cannot compare NaN" or
// "Sorry, unsupported operand types for comparison".
Result<Ordering> compare_values(const Value& a, const Value& b);

// Bool of `sought in container`, or of `not in` when negated; refused as
// too deeply nested where the equality of members ran short of stack.
Result<Value> test_membership(const Value& sought, const Value& container, bool negated);

}  // namespace bse
