// Numbers read from text, by the lexer (literals) and by int() and float()
// (texts, with optional Unicode White_Space around them): one reader of
// digits, radixes and the decimal float grammar for both.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "value.h"

namespace bse {

// 10**38 - 1 is below 2**127, so up to 38 decimal digits fit a signed
// 128-bit value with either sign.
inline constexpr std::size_t MAX_INT128_DIGITS = 38;

// The text without its leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// --- integers ---

// A text that int() accepts, read but not yet converted.
struct IntegerText {
    bool negative;
    std::string_view digits;  // an ASCII digit, then digits and underscores
};

// The integer written in decimal (sign, digits, underscores after the first
// digit), or nothing when the text is not one.
std::optional<IntegerText> read_integer_text(std::string_view text);

// Its exact value.
Value integer_value(const IntegerText& text);

// The value of a digit in radixes up to 36; 36 or more for anything else.
unsigned digit_value(unsigned char c);

// The radix named by the letter after a leading 0 (b, o, x in either case),
// or 0 for none.
unsigned radix_of_prefix(char letter);

std::string without_underscores(std::string_view written);

// The digits of an integer literal as written: the radix prefix and the
// underscores left out.
struct IntegerDigits {
    std::string digits;
    unsigned radix;
};
IntegerDigits literal_digits(std::string_view written);

// The value of ASCII digits of `radix` (2 to 36; no sign, no underscores)
// if it fits 128 unsigned bits.
std::optional<uint128> unsigned_digits_value(std::string_view digits, unsigned radix);

// The variant that holds a non-negative integer of that magnitude (nothing:
// beyond 128 bits): Int up to the largest int64, Int128 up to the largest
// int128, BigInt beyond.
// Inline: the lexer asks for every integer literal.
inline ValueKind narrowest_integer_kind(const std::optional<uint128>& magnitude) {
    constexpr auto INT64_LARGEST = static_cast<uint128>(std::numeric_limits<std::int64_t>::max());
    constexpr uint128 INT128_LARGEST = ~uint128{0} >> 1;
    if (!magnitude || *magnitude > INT128_LARGEST) return ValueKind::BigInt;
    return *magnitude <= INT64_LARGEST ? ValueKind::Int : ValueKind::Int128;
}

// The value of the digits, negated when `negative`, as the narrowest of
// Int, Int128 and BigInt.
Value integer_of_digits(std::string_view digits, unsigned radix, bool negative = false);

// --- floats ---

// Up to 15 digits make an exact double: 10**15 - 1 is below 2**53.
inline constexpr int MOST_EXACT_DIGITS = 15;

// The correctly rounded double of `digits` (an integer of `digit_count`
// decimal digits) times 10 ** `power`, when both are exact doubles, so that
// one multiplication or division rounds correctly; nothing otherwise. The
// common short literals (2.5, 0.85, 1e3) then cost no general conversion.
std::optional<double> exact_decimal_value(std::uint64_t digits, int digit_count, int power);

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
