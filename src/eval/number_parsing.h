// The texts that int() and float() accept: a number with optional Unicode
// White_Space around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "value.h"

namespace bse {

// The text without its leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// A text that int() accepts, read but not yet converted.
struct IntegerText {
    bool negative;
    std::string_view digits;  // an ASCII digit, then digits and underscores
};

// The integer written in decimal (sign, digits, underscores after the first
// digit), or nothing when the text is not one.
std::optional<IntegerText> read_integer_text(std::string_view text);

// The big-integer work of converting it: nothing for up to 38 digits,
// which machine words hold, else a conversion of as many digits as the
// text has characters.
std::uint64_t integer_text_cost(const IntegerText& text);

// Its exact value.
Value integer_value(const IntegerText& text);

// The value of ASCII digits of `radix` (2 to 36; no sign, no underscores)
// if it fits 128 unsigned bits.
std::optional<uint128> unsigned_digits_value(std::string_view digits, unsigned radix);

// Their value as the narrowest of Int (up to the largest int64), Int128 (up
// to the largest int128) and BigInt.
Value integer_of_digits(std::string_view digits, unsigned radix);

// The correctly rounded double of a decimal number without sign or white
// space: digits with an optional point (a digit on at least one side), then
// optionally e or E, an optional sign and digits. Nothing when the text is
// not one.
std::optional<double> read_decimal_number(std::string_view number);

// The correctly rounded double of a decimal number or one of the words inf,
// infinity and nan (any case, optional sign), or nothing when the text is
// not one.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace bse
