#include "bitwise.h"

namespace bse {

// placeholders until these operators land
Result<Value> apply_unary(UnaryOperator, const Value&) {
    return EvalError::invalid("Sorry, unary operators are not available yet");
}
Result<Value> apply_bitwise(BinaryOperator, const Value&, const Value&) {
    return EvalError::invalid("Sorry, bitwise operators are not available yet");
}
Result<Value> apply_shift(BinaryOperator, const Value&, const Value&) {
    return EvalError::invalid("Sorry, shifts are not available yet");
}

}  // namespace bse
