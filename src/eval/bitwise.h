// Unary -, + and ~, the bitwise operators and the bounded shifts.
#pragma once

#include "../syntax/expr.h"
#include "eval_error.h"
#include "value.h"

namespace bse {

inline constexpr long MAX_SHIFT_COUNT = 10000;

// op is Neg, Pos or Invert (Not never reaches here). The operand is taken:
// `+` gives it back.
Result<Value> apply_unary(UnaryOperator op, Value&& operand);

// op is BitAnd, BitOr or BitXor.
Result<Value> apply_bitwise(BinaryOperator op, const Value& left, const Value& right);

// op is LShift or RShift.
Result<Value> apply_shift(BinaryOperator op, const Value& left, const Value& right);

}  // namespace bse
