// Numbers written as text: the shortest round-trip text of a double, the
// decimal text of an integer, and their forms in messages.
#pragma once

#include <cstdint>
#include <string>

#include "value.h"

namespace bse {

// How the exponent of the scientific form is written: as Python's repr
// writes it (1e+16, 1.5e-05), or compactly, as parser messages show float
// literals (1e16, 1.5e-5).
enum class ExponentStyle : std::uint8_t { Repr, Compact };

// Shortest round-trip text of a double, in Python's repr layout.
std::string float_text(double x, ExponentStyle style = ExponentStyle::Repr);
void append_float(std::string& out, double x, ExponentStyle style = ExponentStyle::Repr);

// Decimal text of an integer-like value (a Bool is written 1 or 0). Nothing
// bounds its cost here: callers charge or limit the digits of a big integer.
std::string decimal_text(const Value& integer);
void append_decimal(std::string& out, const Value& integer);

// The operand texts of refusal messages: the decimal text of an integer
// (message_decimal_text), and the text of a number as `str` writes it
// (message_display_text), except for an integer beyond MESSAGE_DIGITS_LIMIT
// decimal digits (limits.h), which is written as its size ("<integer of
// 87726275 bits>"; the digit count is GMP's estimate, which may be one too
// many).
std::string message_decimal_text(const Value& integer);
std::string message_display_text(const Value& number);

}  // namespace bse
