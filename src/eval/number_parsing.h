// The texts that int() and float() accept: a number with optional Unicode
// White_Space around it.
#pragma once

#include <optional>
#include <string_view>

#include "value.h"

namespace bse {

// The text without its leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The exact integer written in decimal (sign, digits, underscores after the
// first digit), or nothing when the text is not one.
std::optional<Value> parse_integer_text(std::string_view text);

// The correctly rounded double of a decimal number or one of the words inf,
// infinity and nan (any case, optional sign), or nothing when the text is
// not one.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace bse
