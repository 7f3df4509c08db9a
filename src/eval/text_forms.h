// How values are written as text.
#pragma once

#include <string>

#include "value.h"

namespace bse {

// The text of any value: the result of `str` and the operand text of the
// division-by-zero message.
std::string display_text(const Value& value);

// The text of a value inside a container: a Str is single-quoted, unescaped.
std::string element_text(const Value& value);

// Shortest round-trip text of a double, in Python's repr layout.
std::string float_text(double x);

// Decimal text of an integer-like value (a Bool is written 1 or 0).
std::string decimal_text(const Value& integer);

}  // namespace bse
