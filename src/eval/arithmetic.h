// The seven arithmetic operators, with integer promotion 64 -> 128 -> GMP.
#pragma once

#include "../core/eval_error.h"
#include "../core/limits.h"
#include "../core/operators.h"
#include "../core/value.h"

namespace bse {

// op is one of Add, Sub, Mul, Div, FloorDiv, Mod, Pow.
Result<Value> apply_arithmetic(BinaryOperator op, const Value& left, const Value& right);

// `left + right` for two texts, appending to `left` in place when it is the
// only owner of its bytes.
Result<Value> concatenate_texts(Value&& left, const Value& right);

}  // namespace bse
