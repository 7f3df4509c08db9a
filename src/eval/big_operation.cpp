#include "big_operation.h"

#include "../core/integer_tiers.h"
#include "../core/number_writing.h"
#include "work_budget.h"

namespace bse {

std::string operation_text(std::string_view left, BinaryOperator op, std::string_view right) {
    std::string text(left);
    text += ' ';
    text += operator_symbol(op);
    text += ' ';
    text += right;
    return text;
}

EvalError refused_integer_work(const Value& left, BinaryOperator op, const Value& right) {
    return refused_work(operation_text(message_decimal_text(left), op, message_decimal_text(right)));
}

Result<Value> charged_big_operation(BinaryOperator op, const Value& left, const Value& right, std::uint64_t cost,
                                    BigBinaryOperation operation) {
    if (!spend_work(cost)) return refused_integer_work(left, op, right);
    const BigOperand a(left);
    const BigOperand b(right);
    BigInteger result;
    operation(result.get(), a.get(), b.get());
    return normalize_integer(std::move(result));
}

}  // namespace bse
