#include "big_operation.h"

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

EvalError refused_operation(std::string_view left, BinaryOperator op, std::string_view right) {
    return refused_work(operation_text(left, op, right));
}

EvalError refused_integer_work(const Value& left, BinaryOperator op, const Value& right) {
    return refused_operation(message_decimal_text(left), op, message_decimal_text(right));
}

}  // namespace bse
