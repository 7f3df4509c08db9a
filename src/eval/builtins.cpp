#include "builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "../core/decimal_rounding.h"
#include "../core/integer_tiers.h"
#include "../core/internal_fault.h"
#include "../core/number_reading.h"
#include "../core/number_writing.h"
#include "../core/utf8.h"
#include "arithmetic.h"
#include "compare.h"
#include "random.h"
#include "text_forms.h"
#include "work_budget.h"

namespace bse {

namespace {

// The evaluated arguments, owned by the caller and given up to the built-in:
// a result that is one of them (int(x) of an integer, max, sum's start) is
// moved out, never copied, so that nested calls on a big integer do not copy
// it once per level.
using Arguments = std::span<Value>;

constexpr std::int64_t INT64_MAX_VALUE = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t INT64_MIN_VALUE = std::numeric_limits<std::int64_t>::min();
constexpr double TWO_TO_63 = 9223372036854775808.0;

[[noreturn]] void fault_unknown_builtin() { throw InternalFault("a built-in outside the enumeration"); }

bool accepts_argument_count(Builtin builtin, std::size_t count) {
    switch (builtin) {
        case Builtin::Min:
        case Builtin::Max:
            return true;
        case Builtin::Rand:
            return count == 0;
        case Builtin::Round:
        case Builtin::Sum:
            return count == 1 || count == 2;
        case Builtin::Int:
        case Builtin::Str:
        case Builtin::Abs:
        case Builtin::Len:
        case Builtin::Bool:
        case Builtin::Float:
        case Builtin::Randint:
            return count == 1;
    }
    fault_unknown_builtin();
}

// Truncation toward zero into the signed 64-bit range: beyond it (and the
// infinities) the nearest extreme, NaN gives 0. A plain cast would be
// undefined behaviour for all of these.
std::int64_t truncate_saturated(double x) {
    if (std::isnan(x)) return 0;
    if (x >= TWO_TO_63) return INT64_MAX_VALUE;
    if (x < -TWO_TO_63) return INT64_MIN_VALUE;
    return static_cast<std::int64_t>(x);
}

// --- int, float, str, bool ---

// A long text of digits (from `names`) is refused before its digits are
// copied or converted.
Result<Value> int_of_text(std::string_view text) {
    const std::optional<IntegerText> integer = read_integer_text(text);
    if (!integer) return EvalError::invalid("invalid literal for int() with base 10: " + quoted_echo(text));
    if (!spend_work(integer_text_cost(*integer))) return refused_work("int(" + quoted_echo(text) + ")");
    return integer_value(*integer);
}

Result<Value> run_int(Value& x) {
    switch (number_tier(x)) {
        case NumberTier::Word:
            return Value::integer(x.small_int());  // a Bool becomes an Int
        case NumberTier::DoubleWord:
        case NumberTier::Big:
            return std::move(x);
        case NumberTier::Float:
            return Value::integer(truncate_saturated(x.as_float()));
        case NumberTier::NotANumber:
            break;
    }
    if (x.is(ValueKind::Str)) return int_of_text(x.as_str());
    return EvalError::invalid("int() argument must be a string or a number");
}

Result<Value> run_float(const Value& x) {
    if (x.is(ValueKind::Str)) {
        if (const std::optional<double> parsed = parse_float_text(x.as_str())) return Value::floating(*parsed);
        return EvalError::invalid("could not convert string to float: " + quoted_echo(x.as_str()));
    }
    if (const std::optional<double> number = to_double(x)) return Value::floating(*number);
    return EvalError::invalid("float() argument must be a string or a number");
}

Result<Value> run_str(const Value& x) {
    Result<std::string> text = display_text(x);
    if (!text.ok()) return text.take_error();
    if (!spend_memory(text.value().size())) return refused_memory();
    return Value::text(text.value());
}

// --- abs ---

Value int64_magnitude(std::int64_t i) {
    // -INT64_MIN does not fit 64 bits: its magnitude is 2**63.
    if (i == INT64_MIN_VALUE) return Value::integer128(-static_cast<int128>(i));
    return Value::integer(i < 0 ? -i : i);
}

Value int128_magnitude(int128 i) {
    // -(-2**127) does not fit 128 bits: its magnitude is the big 2**127.
    if (i == std::numeric_limits<int128>::min()) {
        BigInteger magnitude(i);
        mpz_abs(magnitude.get(), magnitude.get());
        return Value::big(std::move(magnitude));
    }
    return Value::integer128(i < 0 ? -i : i);
}

Result<Value> big_magnitude(const Value& big) {
    const std::uint64_t words = words_of(big);
    if (!spend_work(linear_cost(words, words))) return refused_work("abs(" + message_decimal_text(big) + ")");
    BigInteger magnitude;
    mpz_abs(magnitude.get(), big.as_big().get());
    return Value::big(std::move(magnitude));
}

Result<Value> run_abs(const Value& x) {
    switch (number_tier(x)) {
        case NumberTier::Word:
            return int64_magnitude(x.small_int());
        case NumberTier::DoubleWord:
            return int128_magnitude(x.as_int128());
        case NumberTier::Big:
            return big_magnitude(x);
        case NumberTier::Float:
            return Value::floating(std::fabs(x.as_float()));
        case NumberTier::NotANumber:
            break;
    }
    return EvalError::invalid("bad operand type for abs()");
}

// --- round ---

// Nearest integer of y, halves to the even neighbour; the parity is that of
// floor(y) saturated to 64 bits.
double round_half_even(double y) {
    const double f = std::floor(y);
    const double d = y - f;
    if (d < 0.5) return f;
    if (d > 0.5) return f + 1;
    const bool f_is_odd = (static_cast<std::uint64_t>(truncate_saturated(f)) & 1) != 0;
    return f_is_odd ? f + 1 : f;
}

// ndigits clamped to the 32-bit range, whatever its width: beyond it every
// digit of a double is kept or rounded away already, and every digit of an
// integer that memory can hold.
std::int32_t saturated_ndigits(const Value& ndigits) {
    constexpr int128 lowest = std::numeric_limits<std::int32_t>::min();
    constexpr int128 highest = std::numeric_limits<std::int32_t>::max();
    const std::optional<int128> wide = to_int128(ndigits);
    if (!wide) return static_cast<std::int32_t>(is_negative_integer(ndigits) ? lowest : highest);
    return static_cast<std::int32_t>(std::clamp(*wide, lowest, highest));
}

EvalError refused_rounding(std::string_view x_text, const Value& ndigits) {
    return refused_work("round(" + std::string(x_text) + ", " + message_decimal_text(ndigits) + ")");
}

// Where Python raises OverflowError, the rounded value beyond the double
// range is refused as a number too high.
Result<Value> round_float(double x, const Value& ndigits) {
    const std::optional<double> rounded = round_to_places(x, saturated_ndigits(ndigits));
    if (!rounded) return refused_rounding(float_text(x), ndigits);
    return Value::floating(*rounded);
}

// Building 10**k, dividing by it and multiplying back, each charged as the
// operation it is; the quotient is no longer than the integer.
std::uint64_t rounding_cost(std::uint64_t integer_words, std::uint32_t k) {
    const std::uint64_t unit_words = words_for_bits(std::uint64_t{k} * 3322 / 1000 + 1);
    return power_cost(unit_words) + division_cost(integer_words, unit_words, integer_words) +
           product_cost(integer_words, unit_words);
}

Result<Value> round_big_to_tens(const Value& x, const Value& ndigits, std::uint32_t k) {
    const BigOperand integer(x);
    if (rounds_away_entirely(mpz_sizeinbase(integer.get(), 2), k)) return Value::integer(0);
    if (!spend_work(rounding_cost(words_of(x), k))) return refused_rounding(message_decimal_text(x), ndigits);
    return normalize_integer(round_to_power_of_ten(integer.get(), k));
}

Value unchanged_integer(Value& x) {
    if (x.is_small_int()) return Value::integer(x.small_int());  // a Bool becomes an Int
    return std::move(x);
}

// An integer to a negative ndigits: the nearest multiple of 10**-ndigits,
// halves to the even one (round(25, -1) is 20, round(-7, -1) is -10); to
// any other ndigits, the integer itself.
Result<Value> round_integer(Value& x, const Value& ndigits) {
    const std::int32_t places = saturated_ndigits(ndigits);
    if (places >= 0) return unchanged_integer(x);
    const std::uint32_t k = 0u - static_cast<std::uint32_t>(places);
    if (x.is_small_int()) return normalize_integer(round_to_power_of_ten(x.small_int(), k));
    return round_big_to_tens(x, ndigits, k);
}

Result<Value> run_round(Arguments arguments) {
    const bool has_ndigits = arguments.size() == 2;
    if (has_ndigits && !arguments[1].is_integer_like())
        return EvalError::invalid("round() second argument must be an integer");
    Value& x = arguments[0];
    switch (number_tier(x)) {
        case NumberTier::Word:
        case NumberTier::DoubleWord:
        case NumberTier::Big:
            if (!has_ndigits) return unchanged_integer(x);
            return round_integer(x, arguments[1]);
        case NumberTier::Float:
            if (!has_ndigits) return Value::integer(truncate_saturated(round_half_even(x.as_float())));
            return round_float(x.as_float(), arguments[1]);
        case NumberTier::NotANumber:
            break;
    }
    return EvalError::invalid("type cannot be rounded");
}

// --- min, max ---

// One List, Tuple or Set argument stands for its elements; any other single
// argument, and every other count of arguments, for themselves.
Arguments extreme_candidates(Arguments arguments) {
    if (arguments.size() == 1 && arguments[0].is_sequence_kind()) return arguments[0].elements();
    return arguments;
}

Result<Value> run_extreme(Builtin builtin, Arguments arguments) {
    const Arguments candidates = extreme_candidates(arguments);
    if (candidates.empty()) return EvalError::invalid(std::string(builtin_name(builtin)) + "() arg is an empty sequence");
    const Ordering replacing = builtin == Builtin::Max ? Ordering::Greater : Ordering::Less;
    Value* best = &candidates[0];
    for (Value& candidate : candidates.subspan(1)) {
        Result<Ordering> order = compare_values(candidate, *best);
        if (!order.ok()) return order.take_error();
        // Equal candidates never replace: the first of equal extremes wins.
        if (order.value() == replacing) best = &candidate;
    }
    return std::move(*best);
}

// --- len, sum ---

Result<Value> run_len(const Value& x) {
    switch (x.kind()) {
        case ValueKind::Str:
            return Value::integer(static_cast<std::int64_t>(x.text_chars()));
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
            return Value::integer(static_cast<std::int64_t>(x.elements().size()));
        case ValueKind::Dict:
            return Value::integer(static_cast<std::int64_t>(x.entries().size()));
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Int128:
        case ValueKind::BigInt:
        case ValueKind::Float:
        case ValueKind::None:
            break;
    }
    return EvalError::invalid("object has no len()");
}

// The running value is always the left operand of the addition.
Result<Value> run_sum(Arguments arguments) {
    const Value& iterable = arguments[0];
    if (!iterable.is_sequence_kind()) return EvalError::invalid("sum() argument must be iterable");
    Value running = arguments.size() == 2 ? std::move(arguments[1]) : Value::integer(0);
    for (const Value& element : iterable.elements()) {
        Result<Value> next = apply_arithmetic(ArithmeticOperator::Add, running, element);
        if (!next.ok()) return next.take_error();
        running = next.take();
    }
    return running;
}

// --- rand, randint ---

// The top 52 bits of one output, as a multiple of 2**-52 in [0, 1).
double draw_unit_interval() { return static_cast<double>(next_random_bits() >> 12) * 0x1p-52; }

Result<Value> run_randint(const Value& n) {
    const std::optional<double> bound = to_double(n);
    if (!bound) return EvalError::invalid("Sorry, expected a number");
    return Value::integer(truncate_saturated(*bound * draw_unit_interval()));
}

Result<Value> dispatch(Builtin builtin, Arguments arguments) {
    switch (builtin) {
        case Builtin::Int: return run_int(arguments[0]);
        case Builtin::Float: return run_float(arguments[0]);
        case Builtin::Str: return run_str(arguments[0]);
        case Builtin::Bool: return Value::boolean(is_truthy(arguments[0]));
        case Builtin::Abs: return run_abs(arguments[0]);
        case Builtin::Round: return run_round(arguments);
        case Builtin::Min:
        case Builtin::Max: return run_extreme(builtin, arguments);
        case Builtin::Len: return run_len(arguments[0]);
        case Builtin::Sum: return run_sum(arguments);
        case Builtin::Rand: return Value::floating(draw_unit_interval());
        case Builtin::Randint: return run_randint(arguments[0]);
    }
    fault_unknown_builtin();
}

}  // namespace

Result<Value> run_builtin(Builtin builtin, std::span<Value> arguments) {
    if (!accepts_argument_count(builtin, arguments.size()))
        return EvalError::invalid("Sorry, wrong number of arguments to " + std::string(builtin_name(builtin)) + "()");
    return dispatch(builtin, arguments);
}

}  // namespace bse
