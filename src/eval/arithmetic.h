// The seven arithmetic operators, with integer promotion 64 -> 128 -> GMP.
// Each meaning is written once: the inline functions below are the
// commonest cases, which the walk tries in its own loop and the general
// path below builds on.
#pragma once

#include <cstdint>
#include <optional>

#include "../core/eval_error.h"
#include "../core/integer_tiers.h"
#include "../core/limits.h"
#include "../core/operators.h"
#include "../core/value.h"

namespace bse {

Result<Value> apply_arithmetic(ArithmeticOperator op, const Value& left, const Value& right);

// `left + right` for two texts, refused beyond MAX_TEXT_CHARS characters or
// the evaluation's memory. The second form takes `left` and appends to it in
// place when it is the only owner of its bytes.
Result<Value> concatenate_texts(const Value& left, const Value& right);
Result<Value> concatenate_texts(Value&& left, const Value& right);

inline bool is_text_concatenation(ArithmeticOperator op, const Value& left, const Value& right) {
    return op == ArithmeticOperator::Add && left.is(ValueKind::Str) && right.is(ValueKind::Str);
}

// `a op b` in T for op Add, Sub or Mul; nothing when it overflows T.
template <class T>
[[gnu::always_inline]] inline std::optional<T> checked_machine_op(ArithmeticOperator op, T a, T b) {
    if (op == ArithmeticOperator::Add) return checked_add(a, b);
    if (op == ArithmeticOperator::Sub) return checked_sub(a, b);
    return checked_mul(a, b);
}

// The tier of machine words, for Bool and Int operands: nothing when the
// result needs a wider tier or the divisor is zero (whose refusal the
// general path words). `/` and `**` have no tier of words.
[[gnu::always_inline]] inline std::optional<Value> word_arithmetic(ArithmeticOperator op, std::int64_t a,
                                                                   std::int64_t b) {
    const auto integer_of = [](std::optional<std::int64_t> word) -> std::optional<Value> {
        if (!word) return std::nullopt;
        return Value::integer(*word);
    };
    switch (op) {
        case ArithmeticOperator::Add:
            return integer_of(checked_add(a, b));
        case ArithmeticOperator::Sub:
            return integer_of(checked_sub(a, b));
        case ArithmeticOperator::Mul:
            return integer_of(checked_mul(a, b));
        case ArithmeticOperator::FloorDiv:
        case ArithmeticOperator::Mod: {
            const auto division = checked_floor_divide(a, b);
            if (!division) return std::nullopt;
            return Value::integer(op == ArithmeticOperator::FloorDiv ? division->quotient : division->remainder);
        }
        case ArithmeticOperator::Div:
        case ArithmeticOperator::Pow:
            break;
    }
    return std::nullopt;
}

// IEEE arithmetic on doubles where it is the language's: +, -, * and / by
// a divisor other than zero. Nothing for / by zero (refused), // and %
// (taken from the exact remainder) and ** (bounded).
[[gnu::always_inline]] inline std::optional<double> ieee_arithmetic(ArithmeticOperator op, double a, double b) {
    switch (op) {
        case ArithmeticOperator::Add: return a + b;
        case ArithmeticOperator::Sub: return a - b;
        case ArithmeticOperator::Mul: return a * b;
        case ArithmeticOperator::Div:
            if (b == 0.0) return std::nullopt;
            return a / b;
        case ArithmeticOperator::FloorDiv:
        case ArithmeticOperator::Mod:
        case ArithmeticOperator::Pow:
            break;
    }
    return std::nullopt;
}

// A Float, or an Int read as the double nearest it (as the general path
// reads an Int beside a Float); nothing for any other kind.
[[gnu::always_inline]] inline std::optional<double> float_or_word(const Value& value) {
    if (value.is(ValueKind::Float)) return value.as_float();
    if (value.is(ValueKind::Int)) return static_cast<double>(value.as_int());
    return std::nullopt;
}

// The results that need none of the general rules: two Ints in the tier of
// words; two Floats, or a Float and an Int, under IEEE arithmetic. Nothing
// for every other case, which apply_arithmetic gives.
[[gnu::always_inline]] inline std::optional<Value> try_fast_arithmetic(ArithmeticOperator op, const Value& left,
                                                                       const Value& right) {
    if (left.is(ValueKind::Int) && right.is(ValueKind::Int)) return word_arithmetic(op, left.as_int(), right.as_int());
    const std::optional<double> a = float_or_word(left);
    if (!a) return std::nullopt;
    const std::optional<double> b = float_or_word(right);
    if (!b) return std::nullopt;
    if (const std::optional<double> result = ieee_arithmetic(op, *a, *b)) return Value::floating(*result);
    return std::nullopt;
}

}  // namespace bse
