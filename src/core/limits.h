// The bounds on what a text may ask for, in one place. Each is checked, and
// refused with its own message, where the work it bounds is done.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bse {

// Characters of a text: a string literal, a concatenation or repetition,
// the text that str() writes.
inline constexpr std::size_t MAX_TEXT_CHARS = 100000;

// The magnitude of either operand of `**`.
inline constexpr long MAX_POWER_OPERAND = 4000000;

// The magnitude of the count of `<<` and `>>`.
inline constexpr long MAX_SHIFT_COUNT = 10000;

// How deeply constructs may nest (parentheses, displays, calls, unary signs,
// `not`, `**`, conditionals) before the parse is refused. A thread whose
// stack cannot hold that many levels is refused sooner, by the stack guard
// of each level (stack_guard.h).
inline constexpr std::size_t MAX_NESTING_DEPTH = 2000;

// The big-integer work of one evaluation, in the units of work_budget.h.
// Enough for `4000000 ** 4000000` (1,370,724 words, charged 13.7 million) and
// a few linear operations on it (`-x`, `abs`, `+ 1`: 2.7 million each, `% p`
// 1.4 million), not for two such powers.
inline constexpr std::uint64_t MAX_WORK_WORDS = 25'000'000;

// The bytes of the texts and containers one evaluation builds, counted as
// they are built (not as they are freed), so that whether a text is refused
// does not depend on the order in which the C library reuses memory. Big
// integers are bounded by the work budget instead.
inline constexpr std::uint64_t MAX_EVALUATION_BYTES = 256ull * 1024 * 1024;

// Messages name an integer beyond this many decimal digits by its size
// ("<integer of 87726275 bits>"): a refused operand can be an allowed power
// of some 88 million bits, and writing it out would take seconds and build a
// message of tens of megabytes.
inline constexpr std::size_t MESSAGE_DIGITS_LIMIT = 4300;

// Messages echo at most this many characters of a text, quotes included: a
// text in `names` can be gigabytes long.
inline constexpr std::size_t MESSAGE_ECHO_CHARS = 200;

// The bounds of one evaluation that an Evaluator may set lower than the
// constants above, which are their defaults and their maxima.
struct Limits {
    std::size_t text_chars = MAX_TEXT_CHARS;
    long power_operand = MAX_POWER_OPERAND;
    long shift_count = MAX_SHIFT_COUNT;
    std::size_t nesting_depth = MAX_NESTING_DEPTH;
    std::uint64_t work_words = MAX_WORK_WORDS;
    std::uint64_t evaluation_bytes = MAX_EVALUATION_BYTES;
};

inline constexpr Limits DEFAULT_LIMITS{};

}  // namespace bse
