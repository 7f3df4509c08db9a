// How values are written as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "eval_error.h"
#include "value.h"

namespace bse {

// The text of any value, as `str` writes it (inside a container a Str is
// single-quoted, unescaped). Refused before it is built: with
// IterableTooLong beyond MAX_TEXT_CHARS characters, and with NumberTooHigh
// when writing a big integer's digits costs more than the work budget has
// left.
Result<std::string> display_text(const Value& value);

// How the exponent of the scientific form is written: as Python's repr
// writes it (1e+16, 1.5e-05), or compactly, as parser messages show float
// literals (1e16, 1.5e-5).
enum class ExponentStyle : std::uint8_t { Repr, Compact };

// Shortest round-trip text of a double, in Python's repr layout.
std::string float_text(double x, ExponentStyle style = ExponentStyle::Repr);

// Decimal text of an integer-like value (a Bool is written 1 or 0).
std::string decimal_text(const Value& integer);

// The operand texts of refusal messages: the decimal text of an integer
// (message_decimal_text), and the text of a number as `str` writes it
// (message_display_text), except for an integer beyond MESSAGE_DIGITS_LIMIT
// decimal digits, which is
// written as its size ("<integer of 87726275 bits>"; the digit count is
// GMP's estimate, which may be one too many). A refused operand can
// be an allowed power of some 88 million bits, and writing it out would
// take seconds and build a message of tens of megabytes.
inline constexpr std::size_t MESSAGE_DIGITS_LIMIT = 4300;
std::string message_decimal_text(const Value& integer);
std::string message_display_text(const Value& number);

// A text that a message echoes, as CPython echoes the argument of a failed
// int(): single-quoted and cut after MESSAGE_ECHO_CHARS characters, the
// closing quote included ('abc' whole, a 300-character text as its quote
// and first 199 characters). A text in `names` can be gigabytes long.
inline constexpr std::size_t MESSAGE_ECHO_CHARS = 200;
std::string quoted_echo(std::string_view text);

}  // namespace bse
