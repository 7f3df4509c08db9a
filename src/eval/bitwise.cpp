#include "bitwise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "../core/integer_tiers.h"
#include "../core/limits.h"
#include "big_operation.h"
#include "text_forms.h"
#include "work_budget.h"

namespace bse {

namespace {

// ---- unary ----

EvalError bad_unary_operand(std::string_view symbol) {
    std::string message("bad operand type for unary ");
    message += symbol;
    return EvalError::invalid(std::move(message));
}

// "-x" or "~x" of a big operand that the work budget cannot pay for.
EvalError refused_unary(std::string_view symbol, const Value& operand) {
    std::string what(symbol);
    what += message_decimal_text(operand);
    return refused_work(what);
}

bool spend_unary_work(const Value& operand) {
    const std::uint64_t words = words_of(operand);
    return spend_work(linear_cost(words, words + 1));
}

Value negate_big(const BigInteger& value) {
    BigInteger negated;
    mpz_neg(negated.get(), value.get());
    return normalize_integer(std::move(negated));
}

// -x of the smallest Int needs the next width up; an Int128 stays an Int128
// (not narrowed) unless it is the smallest one.
Result<Value> negate(const Value& operand) {
    switch (number_tier(operand)) {
        case NumberTier::Word:
            if (operand.small_int() == std::numeric_limits<std::int64_t>::min())
                return Value::integer128(-int128{operand.small_int()});
            return Value::integer(-operand.small_int());
        case NumberTier::DoubleWord:
            if (operand.as_int128() == std::numeric_limits<int128>::min()) return negate_big(BigInteger(operand.as_int128()));
            return Value::integer128(-operand.as_int128());
        case NumberTier::Big:
            if (!spend_unary_work(operand)) return refused_unary("-", operand);
            return negate_big(operand.as_big());
        case NumberTier::Float:
            return Value::floating(-operand.as_float());
        case NumberTier::NotANumber:
            break;
    }
    return bad_unary_operand("-");
}

// The operand is taken, not copied: a chain of `+` signs on a big integer
// would otherwise copy it once per sign.
Result<Value> plus(Value&& operand) {
    if (operand.is(ValueKind::Bool)) return Value::integer(operand.small_int());
    if (operand.is_numeric()) return std::move(operand);
    return bad_unary_operand("+");
}

// ~x is -x-1 at every width; the complement of a machine word cannot overflow.
Result<Value> invert(const Value& operand) {
    switch (number_tier(operand)) {
        case NumberTier::Word:
            return Value::integer(~operand.small_int());
        case NumberTier::DoubleWord:
            return Value::integer128(~operand.as_int128());
        case NumberTier::Big: {
            if (!spend_unary_work(operand)) return refused_unary("~", operand);
            BigInteger complement;
            mpz_com(complement.get(), operand.as_big().get());
            return normalize_integer(std::move(complement));
        }
        case NumberTier::Float:
        case NumberTier::NotANumber:
            break;
    }
    return bad_unary_operand("~");
}

// ---- bitwise ----

// Two's complement at every width: the machine operations on 64 or 128 bits
// agree with GMP's infinite-width semantics on values that fit.
template <class T>
T machine_bitwise(BitwiseOperator op, T a, T b) {
    if (op == BitwiseOperator::BitAnd) return a & b;
    if (op == BitwiseOperator::BitOr) return a | b;
    return a ^ b;
}

// The result is no longer than the longer operand and a sign word.
Result<Value> big_bitwise(BitwiseOperator op, const Value& left, const Value& right) {
    const std::uint64_t a_words = words_of(left);
    const std::uint64_t b_words = words_of(right);
    const BigBinaryOperation operation =
        op == BitwiseOperator::BitAnd ? mpz_and : op == BitwiseOperator::BitOr ? mpz_ior : mpz_xor;
    return charged_big_operation(op, left, right, linear_cost(a_words + b_words, std::max(a_words, b_words) + 1),
                                 operation);
}

// ---- shifts ----

// Whether the magnitude of the value shifted no longer converts to a finite double.
bool exceeds_double_range(const Value& base) {
    return base.is(ValueKind::BigInt) && std::isinf(big_integer_to_double(base.as_big()));
}

// The shifts as binary operations on GMP integers; the count is below
// MAX_SHIFT_COUNT by then.
void big_left_shift(mpz_ptr result, mpz_srcptr base, mpz_srcptr count) { mpz_mul_2exp(result, base, mpz_get_ui(count)); }
void big_right_shift(mpz_ptr result, mpz_srcptr base, mpz_srcptr count) {
    mpz_fdiv_q_2exp(result, base, mpz_get_ui(count));  // floor: -5 >> 1 is -3
}

// Within the limits the result has at most 11,024 bits; it is charged all the same.
Result<Value> big_shift(ShiftOperator op, const Value& base, const Value& count_value, unsigned long count) {
    const std::uint64_t words = words_of(base);
    const std::uint64_t result_words = op == ShiftOperator::LShift ? words + words_for_bits(count) : words;
    const BigBinaryOperation operation = op == ShiftOperator::LShift ? big_left_shift : big_right_shift;
    return charged_big_operation(op, base, count_value, linear_cost(words, result_words), operation);
}

// A Bool or Int shifted by a count that keeps the result within 128 bits.
std::optional<Value> small_shift(ShiftOperator op, std::int64_t base, unsigned long count) {
    if (op == ShiftOperator::RShift) return Value::integer(base >> std::min(count, 63UL));  // arithmetic shift: floor
    if (count >= 64) return std::nullopt;
    // |base| <= 2**63 and count <= 63, so the product fits 127 bits.
    return normalize_integer(int128{base} * (int128{1} << count));
}

// `count` is the value of `count_value`, a non-negative integer within MAX_SHIFT_COUNT.
Result<Value> shift(ShiftOperator op, const Value& base, const Value& count_value, unsigned long count) {
    if (base.is_small_int()) {
        if (std::optional<Value> result = small_shift(op, base.small_int(), count)) return std::move(*result);
    }
    return big_shift(op, base, count_value, count);
}

}  // namespace

Result<Value> apply_unary(UnaryOperator op, Value&& operand) {
    switch (op) {
        case UnaryOperator::Neg:
            return negate(operand);
        case UnaryOperator::Pos:
            return plus(std::move(operand));
        case UnaryOperator::Invert:
            return invert(operand);
        case UnaryOperator::Not:
            break;
    }
    return Value::boolean(!is_truthy(operand));
}

Result<Value> apply_bitwise(BitwiseOperator op, const Value& left, const Value& right) {
    if (!left.is_integer_like() || !right.is_integer_like())
        return EvalError::invalid("Sorry, unsupported operand type for bitwise op");
    if (left.is_small_int() && right.is_small_int())
        return Value::integer(machine_bitwise(op, left.small_int(), right.small_int()));
    const std::optional<int128> a = to_int128(left);
    const std::optional<int128> b = to_int128(right);
    if (a && b) return normalize_integer(machine_bitwise(op, *a, *b));
    return big_bitwise(op, left, right);
}

// The checks run in a fixed order: operand types, the count limit, the base
// limit, then the sign of the count.
Result<Value> apply_shift(ShiftOperator op, const Value& left, const Value& right) {
    if (!left.is_integer_like() || !right.is_integer_like())
        return EvalError::invalid("Sorry, unsupported operand type for shift");
    if (magnitude_exceeds(right, EvalContext::current().limits().shift_count) || exceeds_double_range(left)) return refused_integer_work(left, operator_symbol(op), right);
    if (is_negative_integer(right)) return EvalError::invalid("Sorry, negative shift count");
    return shift(op, left, right, static_cast<unsigned long>(*to_int128(right)));
}

}  // namespace bse
