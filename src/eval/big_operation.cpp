/*
 * Builds refusal errors in layers: integer operands become decimal text, the text is joined around
 * the symbol, and refused_work wraps the result.
 */
#include "big_operation.h"

#include "../core/number_writing.h"
#include "work_budget.h"

namespace bse {

std::string operation_text(std::string_view left, std::string_view symbol, std::string_view right) {
    std::string text(left);
    text += ' ';
    text += symbol;
    text += ' ';
    text += right;
    return text;
}

EvalError refused_operation(std::string_view left, std::string_view symbol, std::string_view right) {
    return refused_work(operation_text(left, symbol, right));
}

EvalError refused_integer_work(const Value& left, std::string_view symbol, const Value& right) {
    // Operands are written out only once refusal is decided, so charged_big_operation converts
    // nothing to decimal when the budget pays.
    return refused_operation(message_decimal_text(left), symbol, message_decimal_text(right));
}

}  // namespace bse
