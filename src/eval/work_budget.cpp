#include "work_budget.h"

#include <algorithm>
#include <bit>

#include "../core/big_integer.h"
#include "../core/limits.h"

namespace bse {

namespace {

// 1 + floor(log2(words) / 4): 1 up to 15 words, 2 up to 255, 3 up to 4095,
// 5 for the million words of the largest allowed power.
std::uint64_t product_level(std::uint64_t shorter_words) {
    const auto log2_words = static_cast<std::uint64_t>(std::bit_width(std::max<std::uint64_t>(shorter_words, 1)) - 1);
    return 1 + log2_words / 4;
}

}  // namespace

EvalError refused_memory() {
    return EvalError::with_message(ErrorKind::IterableTooLong,
                                   "Sorry, I will not evaluate something that takes that much memory.");
}

// A cost counts the words of the operands and the result, weighted by the
// operation's scratch: as bytes, it bounds the memory the work needs at once.
bool spend_work(std::uint64_t cost) {
    EvalContext& context = EvalContext::current();
    if (!context.can_spend_work(cost)) return false;
    ensure_memory_for_big_work(cost * 8);
    return context.spend_work(cost);
}

std::uint64_t words_of(const Value& integer) {
    if (integer.is(ValueKind::BigInt)) return std::max<std::uint64_t>(mpz_size(integer.as_big().get()), 1);
    return integer.is(ValueKind::Int128) ? 2 : 1;
}

std::uint64_t linear_cost(std::uint64_t operand_words, std::uint64_t result_words) {
    return operand_words + result_words;
}

std::uint64_t product_cost(std::uint64_t left_words, std::uint64_t right_words) {
    const std::uint64_t operands = left_words + right_words;
    return 2 * operands * product_level(std::min(left_words, right_words));
}

std::uint64_t power_cost(std::uint64_t result_words) {
    return 2 * result_words * product_level(result_words / 2);
}

std::uint64_t division_cost(std::uint64_t dividend_words, std::uint64_t divisor_words, std::uint64_t result_words) {
    const std::uint64_t weight = divisor_words == 1 ? 1 : 3 * product_level(divisor_words);
    return (dividend_words + divisor_words + result_words) * weight;
}

std::uint64_t conversion_cost(std::uint64_t integer_words, std::uint64_t text_bytes) {
    return (integer_words + words_for_bytes(text_bytes)) * 4 * product_level(integer_words);
}

// log2(10) < 3.322: the bits of an integer of n decimal digits are fewer
// than n * 3322 / 1000 + 1.
std::uint64_t integer_text_cost(const IntegerText& text) {
    const std::uint64_t chars = text.digits.size();
    if (chars <= MAX_INT128_DIGITS) return 0;
    return conversion_cost(words_for_bits(chars * 3322 / 1000 + 1), chars);
}

EvalError refused_work(std::string_view what) {
    std::string message("Sorry! I don't want to evaluate ");
    message += what;
    return EvalError::with_message(ErrorKind::NumberTooHigh, std::move(message));
}

}  // namespace bse
