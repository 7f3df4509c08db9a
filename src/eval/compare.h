// Equality, ordering and membership: one relation of each for the language.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "../core/eval_error.h"
#include "../core/operators.h"
#include "../core/text_hash.h"
#include "../core/text_search.h"
#include "../core/value.h"

namespace bse {

enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

// Never fails: values that cannot be equal are unequal. An integer and a
// float are equal when their exact values are; a value holding a NaN at any
// depth equals nothing, itself included (there is no identity). Values
// nested deeper than the stack left can compare are unequal, and the
// shortfall is noted (take_stack_shortfall, stack_guard.h).
bool values_equal(const Value& a, const Value& b);

// Bool of `a == b`, or of `!=` when negated; refused as too deeply nested
// where values_equal ran short of stack.
Result<Value> test_equality(const Value& a, const Value& b, bool negated);

// Fails with "Sorry, cannot compare NaN" or
// "Sorry, unsupported operand types for comparison".
Result<Ordering> compare_values(const Value& a, const Value& b);

// Bool of `sought in container`, or of `not in` when negated; refused as
// too deeply nested where the equality of members ran short of stack.
Result<Value> test_membership(const Value& sought, const Value& container, bool negated);

// Bool of `a op b`: equality for == and !=, the ordering for the others.
Result<Value> apply_comparison(CompareOperator op, const Value& a, const Value& b);

// `a op b` of two values of a type with a total order (an Ordering taken
// as an int against 0 among them).
template <class T>
[[gnu::always_inline]] inline bool compare_plainly(CompareOperator op, T a, T b) {
    switch (op) {
        case CompareOperator::Eq: return a == b;
        case CompareOperator::NotEq: return a != b;
        case CompareOperator::Lt: return a < b;
        case CompareOperator::Gt: return a > b;
        case CompareOperator::LtE: return a <= b;
        case CompareOperator::GtE: break;
    }
    return a >= b;
}

// Equality, the common test of texts, needs no ordering: a size test and
// one comparison of words or bytes. Bytes order UTF-8 texts by code point.
inline bool compare_texts(CompareOperator op, std::string_view a, std::string_view b) {
    if (op == CompareOperator::Eq || op == CompareOperator::NotEq) {
        return texts_equal(a, b) == (op == CompareOperator::Eq);
    }
    return compare_plainly(op, a.compare(b), 0);
}

// The comparisons whose outcome needs none of the general rules: two Ints,
// two Floats neither of them NaN (which the general rules refuse to order),
// two texts. Nothing for every other pair, which apply_comparison decides.
// A float that is no NaN, or an int of at most 2**53 in magnitude, which a
// double holds exactly: either compares with the other as a double.
[[gnu::always_inline]] inline std::optional<double> exactly_a_double(const Value& number) {
    if (number.is(ValueKind::Float)) {
        if (std::isnan(number.as_float())) return std::nullopt;
        return number.as_float();
    }
    if (!number.is(ValueKind::Int)) return std::nullopt;
    const std::int64_t word = number.as_int();
    const auto limit = static_cast<std::int64_t>(EXACT_DOUBLE_INTEGERS);
    if (word > limit || word < -limit) return std::nullopt;
    return static_cast<double>(word);
}

// A float and an int (`price > 100`), where both are exactly doubles.
[[gnu::always_inline]] inline std::optional<bool> try_fast_mixed_comparison(CompareOperator op, const Value& a,
                                                                            const Value& b) {
    const std::optional<double> left = exactly_a_double(a);
    if (!left) return std::nullopt;
    const std::optional<double> right = exactly_a_double(b);
    if (!right) return std::nullopt;
    return compare_plainly(op, *left, *right);
}

[[gnu::always_inline]] inline std::optional<bool> try_fast_comparison(CompareOperator op, const Value& a,
                                                                      const Value& b) {
    if (a.kind() != b.kind()) return try_fast_mixed_comparison(op, a, b);
    switch (a.kind()) {
        case ValueKind::Int:
            return compare_plainly(op, a.as_int(), b.as_int());
        case ValueKind::Float:
            if (std::isnan(a.as_float()) || std::isnan(b.as_float())) return std::nullopt;
            return compare_plainly(op, a.as_float(), b.as_float());
        case ValueKind::Str:
            return compare_texts(op, a.as_str(), b.as_str());
        case ValueKind::Bool:
        case ValueKind::Int128:
        case ValueKind::BigInt:
        case ValueKind::None:
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Dict:
        case ValueKind::Set:
            break;
    }
    return std::nullopt;
}

// `in` and `not in` of two texts, a search without the general rules;
// nothing for every other pair, which test_membership decides.
[[gnu::always_inline]] inline std::optional<Value> try_fast_membership(MembershipOperator op, const Value& sought,
                                                                       const Value& container) {
    if (!sought.is(ValueKind::Str) || !container.is(ValueKind::Str)) return std::nullopt;
    const bool found = contains_text(container.as_str(), sought.as_str());
    return Value::boolean(found != (op == MembershipOperator::NotIn));
}

}  // namespace bse
