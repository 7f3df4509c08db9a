// How values are written as text.
#pragma once

#include <cstdint>
#include <string>

#include "value.h"

namespace bse {

// The text of any value: the result of `str` and the operand text of the
// division-by-zero message.
std::string display_text(const Value& value);

// The text of a value inside a container: a Str is single-quoted, unescaped.
std::string element_text(const Value& value);

// How the exponent of the scientific form is written: as Python's repr
// writes it (1e+16, 1.5e-05), or compactly, as parser messages show float
// literals (1e16, 1.5e-5).
enum class ExponentStyle : std::uint8_t { Repr, Compact };

// Shortest round-trip text of a double, in Python's repr layout.
std::string float_text(double x, ExponentStyle style = ExponentStyle::Repr);

// Decimal text of an integer-like value (a Bool is written 1 or 0).
std::string decimal_text(const Value& integer);

// The operand texts of refusal messages: decimal_text and display_text,
// except for an integer beyond MESSAGE_DIGITS_LIMIT decimal digits, which is
// written as its size ("<integer of 87726275 bits>"; the digit count is
// GMP's estimate, which may be one too many). A refused operand can
// be an allowed power of some 88 million bits, and writing it out would
// take seconds and build a message of tens of megabytes.
inline constexpr std::size_t MESSAGE_DIGITS_LIMIT = 4300;
std::string message_decimal_text(const Value& integer);
std::string message_display_text(const Value& value);

}  // namespace bse
