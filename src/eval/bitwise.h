// The unary operators, the bitwise operators and the bounded shifts.
#pragma once

#include "../core/eval_error.h"
#include "../core/operators.h"
#include "../core/value.h"

namespace bse {

// `not` is the negated truth of any operand; -, + and ~ take numbers. The
// operand is taken: `+` gives it back.
Result<Value> apply_unary(UnaryOperator op, Value&& operand);

Result<Value> apply_bitwise(BitwiseOperator op, const Value& left, const Value& right);

Result<Value> apply_shift(ShiftOperator op, const Value& left, const Value& right);

}  // namespace bse
