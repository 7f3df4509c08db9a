#include "arithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "../core/exact_quotient.h"
#include "../core/integer_tiers.h"
#include "../core/internal_fault.h"
#include "../core/utf8.h"
#include "big_operation.h"
#include "text_forms.h"
#include "work_budget.h"

namespace bse {

namespace {

EvalError unsupported_operand() { return EvalError::invalid("Sorry, unsupported operand type for arithmetic"); }

EvalError refused_division(const std::string& left, ArithmeticOperator op, const std::string& right) {
    return EvalError::invalid("Sorry, I don't want to evaluate " + operation_text(left, operator_symbol(op), right));
}

// ---- text ----

// Out of line: the count is a loop that the common short texts never run.
[[gnu::noinline]] bool too_many_chars(const Value& left, std::string_view right) {
    return left.text_chars() + count_chars(right) > EvalContext::current().limits().text_chars;
}

// A text has at most as many characters as bytes: only texts longer than
// the limit in bytes need counting, and an owned text remembers its count.
bool concatenation_too_long(const Value& left, std::string_view right) {
    if (left.as_str().size() + right.size() <= EvalContext::current().limits().text_chars) return false;
    return too_many_chars(left, right);
}

EvalError concatenation_refused() {
    return EvalError::with_message(ErrorKind::IterableTooLong,
                                   "Sorry, adding those two together would make something too long.");
}

// The one check of a concatenation, ahead of `join`, which builds it: the
// characters of the result, then the memory of the `new_bytes` it
// allocates.
template <class Join>
[[gnu::always_inline]] inline Result<Value> checked_concatenation(const Value& left, std::string_view right,
                                                                  std::size_t new_bytes, Join join) {
    if (concatenation_too_long(left, right)) return concatenation_refused();
    if (!spend_memory(new_bytes)) return refused_memory();
    return join();
}

// A repetition count clamped to the signed 64-bit range: a wider count is
// refused or gives the empty text anyway.
std::int64_t saturated_count(const Value& count) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    switch (number_tier(count)) {
        case NumberTier::Word:
            return count.small_int();
        case NumberTier::DoubleWord: {
            const int128 wide = count.as_int128();
            if (wide < lowest) return lowest;
            if (wide > highest) return highest;
            return static_cast<std::int64_t>(wide);
        }
        case NumberTier::Big:
            if (count.as_big().fits_int64()) return count.as_big().to_int64();
            return count.as_big().sign() < 0 ? lowest : highest;
        case NumberTier::Float:
        case NumberTier::NotANumber:
            break;
    }
    throw InternalFault("a repetition count that is not an integer");
}

Result<Value> repeat_text(std::string_view text, const Value& count_value) {
    const std::int64_t count = saturated_count(count_value);
    if (count < 1) return Value::text("");
    const auto times = static_cast<std::uint64_t>(count);
    std::uint64_t total_chars;
    if (__builtin_mul_overflow(times, count_chars(text), &total_chars) ||
        total_chars > EvalContext::current().limits().text_chars)
        return EvalError::with_message(ErrorKind::IterableTooLong, "Sorry, I will not evaluate something that long.");
    if (text.empty()) return Value::text("");  // any count of nothing, without looping over it
    if (!spend_memory(text.size() * times)) return refused_memory();
    return Value::repeated_text(text, static_cast<std::size_t>(times), static_cast<std::size_t>(total_chars));
}

// ---- true division ----

// `/` quotes its operands themselves: `1 / False`.
EvalError refused_division_by_zero(const Value& left, const Value& right) {
    return refused_division(message_display_text(left), ArithmeticOperator::Div, message_display_text(right));
}

EvalError refused_true_division(const Value& left, const Value& right) {
    return refused_operation(message_display_text(left), operator_symbol(ArithmeticOperator::Div),
                             message_display_text(right));
}

// The quotient's few bits come from one division of the scaled |a| by |b|:
// a pass over each operand.
std::uint64_t exact_quotient_cost(const Value& left, const Value& right) {
    return linear_cost(words_of(left) + words_of(right), words_of(right) + 1);
}

// Integers beyond 2**53: the exact quotient rounded once, as CPython
// divides them. Beyond the double range, where Python raises
// OverflowError, refused as a number too high.
[[gnu::noinline]] Result<Value> divide_exactly(const Value& left, const Value& right) {
    const std::optional<int128> a = to_int128(left);
    const std::optional<int128> b = to_int128(right);
    std::optional<double> quotient;
    if (a && b) {
        quotient = exact_quotient(*a, *b);
    } else {
        if (!spend_work(exact_quotient_cost(left, right))) return refused_true_division(left, right);
        quotient = exact_quotient(BigOperand(left).get(), BigOperand(right).get());
    }
    if (!quotient) return refused_true_division(left, right);
    return Value::floating(*quotient);
}

Result<Value> divide_integers(const Value& left, const Value& right) {
    if (is_integer_zero(right)) return refused_division_by_zero(left, right);
    if (left.is_small_int() && right.is_small_int() && is_exact_double_integer(left.small_int()) &&
        is_exact_double_integer(right.small_int()))
        return Value::floating(static_cast<double>(left.small_int()) / static_cast<double>(right.small_int()));
    return divide_exactly(left, right);
}

// ---- integers ----

std::uint64_t add_sub_mul_cost(ArithmeticOperator op, std::uint64_t left_words, std::uint64_t right_words) {
    if (op == ArithmeticOperator::Mul) return product_cost(left_words, right_words);
    return linear_cost(left_words + right_words, std::max(left_words, right_words) + 1);
}

Result<Value> big_add_sub_mul(ArithmeticOperator op, const Value& left, const Value& right) {
    const BigBinaryOperation operation =
        op == ArithmeticOperator::Add ? mpz_add : op == ArithmeticOperator::Sub ? mpz_sub : mpz_mul;
    return charged_big_operation(op, left, right, add_sub_mul_cost(op, words_of(left), words_of(right)), operation);
}

// Add, Sub, Mul: 64 bits, then 128 bits (kept as Int128, not narrowed), then GMP.
Result<Value> add_sub_mul(ArithmeticOperator op, const Value& left, const Value& right) {
    if (left.is_small_int() && right.is_small_int()) {
        if (std::optional<Value> result = word_arithmetic(op, left.small_int(), right.small_int())) return std::move(*result);
    }
    const std::optional<int128> a = to_int128(left);
    const std::optional<int128> b = to_int128(right);
    if (a && b) {
        if (const auto result = checked_machine_op(op, *a, *b)) return Value::integer128(*result);
    }
    return big_add_sub_mul(op, left, right);
}

template <class T>
Value floor_division_result(ArithmeticOperator op, const FloorDivision<T>& division) {
    return normalize_integer(int128{op == ArithmeticOperator::FloorDiv ? division.quotient : division.remainder});
}

// A quotient has at most one word more than the dividend has over the
// divisor; a remainder is no longer than the divisor.
std::uint64_t floor_divide_cost(ArithmeticOperator op, std::uint64_t dividend_words, std::uint64_t divisor_words) {
    const std::uint64_t quotient_words = dividend_words >= divisor_words ? dividend_words - divisor_words + 1 : 1;
    const std::uint64_t result_words = op == ArithmeticOperator::FloorDiv ? quotient_words : divisor_words;
    return division_cost(dividend_words, divisor_words, result_words);
}

Result<Value> big_floor_divide(ArithmeticOperator op, const Value& left, const Value& right) {
    const BigBinaryOperation operation = op == ArithmeticOperator::FloorDiv ? mpz_fdiv_q : mpz_fdiv_r;
    return charged_big_operation(op, left, right, floor_divide_cost(op, words_of(left), words_of(right)), operation);
}

// FloorDiv and Mod with the floor convention. The machine tiers give up only
// on the smallest value divided by -1, whose quotient needs the next width.
Result<Value> floor_divide(ArithmeticOperator op, const Value& left, const Value& right) {
    if (is_integer_zero(right)) return refused_division(message_decimal_text(left), op, message_decimal_text(right));
    if (left.is_small_int() && right.is_small_int()) {
        if (std::optional<Value> result = word_arithmetic(op, left.small_int(), right.small_int())) return std::move(*result);
    }
    const std::optional<int128> a = to_int128(left);
    const std::optional<int128> b = to_int128(right);
    if (a && b) {
        if (const auto division = checked_floor_divide(*a, *b)) return floor_division_result(op, *division);
    }
    return big_floor_divide(op, left, right);
}

// Exponentiation by squaring on machine words; nothing once a step overflows.
template <class T>
std::optional<T> machine_power(T base, std::uint64_t exponent) {
    T result = 1;
    while (true) {
        if (exponent & 1) {
            const auto product = checked_mul(result, base);
            if (!product) return std::nullopt;
            result = *product;
        }
        exponent >>= 1;
        if (exponent == 0) return result;
        const auto square = checked_mul(base, base);
        if (!square) return std::nullopt;
        base = *square;
    }
}

// An upper bound of the words of base ** exponent: the bits of |base| times
// the exponent (exact for a base of 0, 1 or -1, a little over for others).
std::uint64_t power_result_words(const Value& base, unsigned long exponent) {
    if (base.is_small_int()) {
        const auto magnitude = magnitude_of<std::int64_t, std::uint64_t>(base.small_int());
        if (exponent == 0 || magnitude <= 1) return 1;
        return words_for_bits(std::uint64_t(std::bit_width(magnitude)) * exponent);
    }
    const BigOperand b(base);
    if (exponent == 0 || mpz_cmpabs_ui(b.get(), 1) <= 0) return 1;
    return words_for_bits(std::uint64_t{mpz_sizeinbase(b.get(), 2)} * exponent);
}

Result<Value> exact_power(const Value& base, const Value& exponent) {
    // Within the operand limit the exponent fits an unsigned long.
    const auto power = static_cast<unsigned long>(*to_int128(exponent));
    if (base.is_small_int()) {
        if (const auto result = machine_power<std::int64_t>(base.small_int(), power)) return Value::integer(*result);
    }
    if (!spend_work(power_cost(power_result_words(base, power))))
        return refused_integer_work(base, operator_symbol(ArithmeticOperator::Pow), exponent);
    // Charged as the GMP power it stands for.
    if (base.is_small_int()) {
        if (const auto result = machine_power<int128>(base.small_int(), power)) return normalize_integer(*result);
    }
    BigInteger result;
    mpz_pow_ui(result.get(), BigOperand(base).get(), power);
    return normalize_integer(std::move(result));
}

Result<Value> integer_power(const Value& base, const Value& exponent) {
    const long bound = EvalContext::current().limits().power_operand;
    if (magnitude_exceeds(base, bound) || magnitude_exceeds(exponent, bound))
        return refused_integer_work(base, operator_symbol(ArithmeticOperator::Pow), exponent);
    if (is_negative_integer(exponent)) return Value::floating(std::pow(*to_double(base), *to_double(exponent)));
    return exact_power(base, exponent);
}

Result<Value> integer_arithmetic(ArithmeticOperator op, const Value& left, const Value& right) {
    switch (op) {
        case ArithmeticOperator::Add:
        case ArithmeticOperator::Sub:
        case ArithmeticOperator::Mul:
            return add_sub_mul(op, left, right);
        case ArithmeticOperator::Div:
            return divide_integers(left, right);
        case ArithmeticOperator::FloorDiv:
        case ArithmeticOperator::Mod:
            return floor_divide(op, left, right);
        case ArithmeticOperator::Pow:
            break;
    }
    return integer_power(left, right);
}

// ---- floats ----

// The remainder of a / b with the sign of b, from fmod's exact remainder,
// as CPython's float % computes it: a - b * floor(a / b) rounds the quotient
// first (1 % 0.1 would be 0.0, 5.0 % 1e-320 -inf).
double float_remainder(double a, double b) {
    const double remainder = std::fmod(a, b);
    // fmod's zero has a's sign; Python's has b's.
    if (remainder == 0.0) return std::copysign(0.0, b);
    return (remainder < 0) != (b < 0) ? remainder + b : remainder;
}

// floor(a / b) as CPython's float // computes it: with fmod's exact
// remainder, (a - remainder) / b is within rounding of an integer, which is
// taken (floor(a / b) itself rounds first: 1 // 0.1 would be 10.0).
double float_floor_quotient(double a, double b) {
    const double remainder = std::fmod(a, b);
    double quotient = (a - remainder) / b;
    // A NaN remainder passes too: the quotient is NaN already.
    if (remainder != 0.0 && (remainder < 0) != (b < 0)) quotient -= 1.0;
    // A zero quotient has the sign of the true one.
    if (quotient == 0.0) return std::copysign(0.0, a / b);
    const double floored = std::floor(quotient);
    return quotient - floored > 0.5 ? floored + 1.0 : floored;
}

// `a op b` of the doubles of `left` and `right`.
Result<Value> double_arithmetic(ArithmeticOperator op, const Value& left, const Value& right, double a, double b) {
    switch (op) {
        case ArithmeticOperator::Add:
        case ArithmeticOperator::Sub:
        case ArithmeticOperator::Mul:
        case ArithmeticOperator::Div:
            if (const std::optional<double> result = ieee_arithmetic(op, a, b)) return Value::floating(*result);
            return refused_division_by_zero(left, right);  // the one case without an IEEE result
        case ArithmeticOperator::FloorDiv:
            if (b == 0.0) return refused_division(float_text(a), op, float_text(b));
            return Value::floating(float_floor_quotient(a, b));
        case ArithmeticOperator::Mod:
            if (b == 0.0) return refused_division(float_text(a), op, float_text(b));
            return Value::floating(float_remainder(a, b));
        case ArithmeticOperator::Pow:
            break;
    }
    // A NaN operand passes: both comparisons are false.
    const auto bound = static_cast<double>(EvalContext::current().limits().power_operand);
    if (std::fabs(a) > bound || std::fabs(b) > bound)
        return refused_operation(float_text(a), operator_symbol(op), float_text(b));
    return Value::floating(std::pow(a, b));
}

// Operands not both integer-like: as doubles, when they are numbers.
Result<Value> float_arithmetic(ArithmeticOperator op, const Value& left, const Value& right) {
    const std::optional<double> a = to_double(left);
    if (!a) return unsupported_operand();
    const std::optional<double> b = to_double(right);
    if (!b) return unsupported_operand();
    return double_arithmetic(op, left, right, *a, *b);
}

}  // namespace

Result<Value> apply_arithmetic(ArithmeticOperator op, const Value& left, const Value& right) {
    if (std::optional<Value> result = try_fast_arithmetic(op, left, right)) return std::move(*result);
    if (is_text_concatenation(op, left, right)) return concatenate_texts(left, right);
    if (op == ArithmeticOperator::Mul) {
        if (left.is(ValueKind::Str) && right.is_integer_like()) return repeat_text(left.as_str(), right);
        if (left.is_integer_like() && right.is(ValueKind::Str)) return repeat_text(right.as_str(), left);
    }
    if (left.is_integer_like() && right.is_integer_like()) return integer_arithmetic(op, left, right);
    return float_arithmetic(op, left, right);
}

Result<Value> concatenate_texts(const Value& left, const Value& right) {
    const std::string_view added = right.as_str();
    return checked_concatenation(left, added, left.as_str().size() + added.size(),
                                 [&] { return Value::joined_text(left.as_str(), added); });
}

Result<Value> concatenate_texts(Value&& left, const Value& right) {
    const std::string_view added = right.as_str();
    return checked_concatenation(left, added, added.size(), [&] {
        left.append_text(added);
        return std::move(left);
    });
}

}  // namespace bse
