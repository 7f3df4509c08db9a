#include "arithmetic.h"

namespace bse {

Result<Value> apply_arithmetic(BinaryOperator, const Value&, const Value&) {
    return EvalError::invalid("Sorry, arithmetic is not available yet");  // placeholder
}

}  // namespace bse
