// The bound on big-integer work per evaluation. A short text can ask for
// minutes of GMP work and gigabytes of memory (products of the largest
// allowed powers), so every operation on big integers predicts the size of
// its result from the sizes of its operands, charges its cost to the budget
// of the running evaluation, and is refused before GMP is called when the
// budget cannot pay. Costs are counted in 64-bit words, never in time, so
// that whether a text is refused does not depend on the machine.
//
// The cost of an operation is (operand words + result words) × a weight:
// - 1 for the linear operations: +, -, unary - and ~, abs, &, |, ^, the
//   shifts, and copying a big integer out of `names`;
// - the product level L(s) = 1 + floor(log2(s) / 4), s the shorter operand's
//   words, for *: GMP's multiplication costs a few nanoseconds per word for a
//   short operand and grows with its length (Toom, then FFT);
// - for **, what the squaring that makes the result costs, its operands each
//   half of it: 2 × result words × L(result / 2). The earlier squarings add
//   about half as much again, and GMP squares faster than it multiplies:
//   measured, a unit of a power takes about as long as a unit of a product;
// - 3 × L(divisor words) for // and %, whose long divisions cost about three
//   products, but 1 for a divisor of one word, which takes one linear pass;
// - 4 × L(integer words) for a conversion between an integer and its decimal
//   text (str(), int() of a text), which divides or multiplies by powers of
//   ten at every scale; the text counts as bytes / 8 words.
// Comparisons, bool() and conversions to float read their operands without
// building anything and are not charged: the values they read were charged
// when they were built, or are literals of the text itself.
//
// Measured with GMP 6.2 on a 2-core machine, one unit buys about 18 ns of the
// largest power on a lightly loaded machine, and 35 to 60 ns of the largest
// powers, products, divisions and conversions under a load of 8: a whole
// budget is about half a second of work, and the words live at once are
// fewer than the budget (200 MB).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../core/eval_error.h"
#include "../core/number_reading.h"
#include "../core/value.h"
#include "eval_context.h"

namespace bse {

// Budgets are counted in the running evaluation's EvalContext
// (eval_context.h); the functions below charge it.

// Takes `cost` from the running evaluation's budget, first making sure the
// memory that much work needs can be had; false, taking nothing, when less
// remains.
bool spend_work(std::uint64_t cost);

// Takes `bytes` from the running evaluation's memory budget, before a text
// or container of that size is built; false, taking nothing, when less
// remains.
inline bool spend_memory(std::uint64_t bytes) { return EvalContext::current().spend_memory(bytes); }

// The refusal of a text or container beyond the memory budget:
// IterableTooLong, the class of the other size limits on what an
// evaluation builds.
EvalError refused_memory();

// The 64-bit words of an integer-like value's magnitude: 1 for a Bool or an
// Int, 2 for an Int128, at least 1 for a BigInt.
std::uint64_t words_of(const Value& integer);

// Whole words holding `bits` bits, and holding `bytes` bytes.
constexpr std::uint64_t words_for_bits(std::uint64_t bits) { return bits / 64 + 1; }
constexpr std::uint64_t words_for_bytes(std::uint64_t bytes) { return bytes / 8 + 1; }

// The costs of the operations (see above), from the operand and result sizes.
std::uint64_t linear_cost(std::uint64_t operand_words, std::uint64_t result_words);
std::uint64_t product_cost(std::uint64_t left_words, std::uint64_t right_words);
std::uint64_t power_cost(std::uint64_t result_words);
std::uint64_t division_cost(std::uint64_t dividend_words, std::uint64_t divisor_words, std::uint64_t result_words);
std::uint64_t conversion_cost(std::uint64_t integer_words, std::uint64_t text_bytes);

// The conversion of a decimal text that int() accepts: nothing for the
// digits that machine words hold (MAX_INT128_DIGITS), else a conversion of
// as many digits as the text has characters.
std::uint64_t integer_text_cost(const IntegerText& text);

// The refusal of work beyond the budget: NumberTooHigh with
// "Sorry! I don't want to evaluate " and what was refused.
EvalError refused_work(std::string_view what);

}  // namespace bse
