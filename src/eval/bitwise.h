// Unary -, + and ~, the bitwise operators and the bounded shifts.
#pragma once

#include "../core/eval_error.h"
#include "../core/operators.h"
#include "../core/value.h"

namespace bse {

// op is Neg, Pos or Invert (Not never reaches here). The operand is taken:
// `+` gives it back.
Result<Value> apply_unary(UnaryOperator op, Value&& operand);

// op is BitAnd, BitOr or BitXor.
Result<Value> apply_bitwise(BinaryOperator op, const Value& left, const Value& right);

// op is LShift or RShift.
Result<Value> apply_shift(BinaryOperator op, const Value& left, const Value& right);

}  // namespace bse
