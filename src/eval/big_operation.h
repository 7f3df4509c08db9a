// The skeleton of every binary operation on big integers (arithmetic,
// bitwise, shifts): the cost is charged to the work budget before GMP runs,
// the operation is refused as "<left> <op> <right>" when the budget cannot
// pay, and the result is narrowed to the smallest variant that holds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../core/eval_error.h"
#include "../core/integer_tiers.h"
#include "../core/operators.h"
#include "../core/value.h"
#include "work_budget.h"

namespace bse {

// "<left> <symbol> <right>", the operation as refusals quote it.
std::string operation_text(std::string_view left, std::string_view symbol, std::string_view right);

// The NumberTooHigh refusal of an operation on numbers: "Sorry! I don't
// want to evaluate <left> <op> <right>", of operands already written, and of
// integer operands (arithmetic, bitwise, shifts), a huge one named by its
// size.
EvalError refused_operation(std::string_view left, std::string_view symbol, std::string_view right);
EvalError refused_integer_work(const Value& left, std::string_view symbol, const Value& right);

// A GMP operation of two operands: result, left, right.
using BigBinaryOperation = void (*)(mpz_ptr, mpz_srcptr, mpz_srcptr);

// `left op right` on integer-like operands (narrower ones widened), charged
// `cost` work units first; `op` is an arithmetic, bitwise or shift
// operator, which a refusal quotes. Always inline: a call more here measured
// some 30 instructions on every product of big integers.
template <class Operator>
[[gnu::always_inline]] inline Result<Value> charged_big_operation(Operator op, const Value& left, const Value& right,
                                                                  std::uint64_t cost, BigBinaryOperation operation) {
    if (!spend_work(cost)) return refused_integer_work(left, operator_symbol(op), right);
    const BigOperand a(left);
    const BigOperand b(right);
    BigInteger result;
    operation(result.get(), a.get(), b.get());
    return normalize_integer(std::move(result));
}

}  // namespace bse
