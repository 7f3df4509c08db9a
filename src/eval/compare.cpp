#include "compare.h"

namespace bse {

// placeholders until comparisons land
bool values_equal(const Value&, const Value&) { return false; }
Result<Ordering> compare_values(const Value&, const Value&) {
    return EvalError::invalid("Sorry, comparisons are not available yet");
}
Result<Value> test_membership(const Value&, const Value&, bool) {
    return EvalError::invalid("Sorry, membership is not available yet");
}

}  // namespace bse
