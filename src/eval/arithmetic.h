// The seven arithmetic operators, with integer promotion 64 -> 128 -> GMP.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "../syntax/expr.h"
#include "eval_error.h"
#include "value.h"

namespace bse {

inline constexpr std::size_t MAX_TEXT_CHARS = 100000;
inline constexpr long MAX_POWER_OPERAND = 4000000;

// The operator as written: "+", "//", "<<". Only for the arithmetic,
// bitwise and shift operators, whose refusals quote them.
std::string_view operator_symbol(BinaryOperator op);

// "<left> <op> <right>": the operation as refusal messages quote it.
std::string operation_text(std::string_view left, BinaryOperator op, std::string_view right);

// op is one of Add, Sub, Mul, Div, FloorDiv, Mod, Pow.
Result<Value> apply_arithmetic(BinaryOperator op, const Value& left, const Value& right);

}  // namespace bse
