/*
 * Writes integers and doubles as decimal text at the end of a caller's string. append_decimal
 * picks a digit writer by the integer's tier, while append_float deals with nan, sign, infinity
 * and zero itself, then hands the shortest round-trip digits to a positional or a scientific
 * layout. The functions returning strings wrap these two, and the message variants give a very
 * long BigInt by its size in bits instead.
 */
#include "number_writing.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "integer_tiers.h"
#include "internal_fault.h"
#include "limits.h"

namespace bse {

namespace {

// Enough for the 39 digits of 2**127 and a sign.
constexpr std::size_t INT128_TEXT_BYTES = 41;

// Digits come out lowest first, so the buffer is filled backwards from its end and needs no
// reversal.
void append_int128(std::string& out, int128 value) {
    char digits[INT128_TEXT_BYTES];
    char* start = digits + INT128_TEXT_BYTES;
    // Unsigned, because -2**127 has no positive int128 counterpart.
    uint128 magnitude = magnitude_of<int128, uint128>(value);
    // The test comes after the first digit, so that zero writes "0".
    do {
        *--start = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--start = '-';
    out.append(start, digits + INT128_TEXT_BYTES);
}

void append_int64(std::string& out, std::int64_t value) {
    // The longest int64 text has 20 characters, so to_chars cannot run out of room and `error`
    // needs no check.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

void append_big(std::string& out, const BigInteger& value) {
    const std::size_t start = out.size();
    // mpz_sizeinbase may overstate by one digit; room for the sign and the NUL too.
    out.resize(start + mpz_sizeinbase(value.get(), 10) + 2);
    mpz_get_str(out.data() + start, 10, value.get());
    // Cuts the text at the NUL that GMP wrote, dropping whatever the size estimate left over.
    out.resize(start + std::char_traits<char>::length(out.data() + start));
}

// The shortest round-trip digits of a finite non-zero magnitude and the
// decimal exponent of its first digit: 123.45 gives "12345" and 2.
struct ShortestDigits {
    // Not NUL-terminated: only the first `count` characters count. A double needs at most 17 of
    // them.
    char digits[20];
    std::size_t count;
    int exponent;
};

ShortestDigits shortest_digits(double magnitude) {
    // The scientific form is d[.ddd]e(+|-)XX, with the fewest digits that read back exactly.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    const std::string_view written(text, static_cast<std::size_t>(end - text));
    const std::size_t e_pos = written.find('e');
    ShortestDigits result{};
    // 123.45 is written as 1.2345e+02: dropping the point leaves "12345", and the exponent is read
    // as 2.
    for (char c : written.substr(0, e_pos))
        if (c != '.') result.digits[result.count++] = c;
    const char* exponent_start = text + e_pos + 1;
    if (*exponent_start == '+') ++exponent_start;  // from_chars refuses a leading '+'
    std::from_chars(exponent_start, end, result.exponent);
    return result;
}

// Positional layout for exponents -4 .. 15: 0.00123, 1200.0, 123.45.
void append_positional(std::string& out, const ShortestDigits& d) {
    const std::string_view digits(d.digits, d.count);
    if (d.exponent < 0) {
        out += "0.";
        // 0.00123 has digits "123" and exponent -3, so two zeros follow the point.
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += digits;
        return;
    }
    const auto integral_digits = static_cast<std::size_t>(d.exponent) + 1;
    // All digits lie before the point: "12" with exponent 3 fills four places as 1200, and ".0"
    // keeps it a float's text.
    if (d.count <= integral_digits) {
        out += digits;
        out.append(integral_digits - d.count, '0');
        out += ".0";
        return;
    }
    out += digits.substr(0, integral_digits);
    out += '.';
    out += digits.substr(integral_digits);
}

// Scientific layout: 1e+16, 1.5e-05, 1.7976931348623157e+308; compactly
// 1e16, 1.5e-5.
void append_scientific(std::string& out, const ShortestDigits& d, ExponentStyle style) {
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out.append(d.digits + 1, d.count - 1);
    }
    out += 'e';
    if (d.exponent < 0) {
        out += '-';
    } else if (style == ExponentStyle::Repr) {
        out += '+';
    }
    const int exponent_magnitude = std::abs(d.exponent);
    // Repr style pads the exponent to two digits: e-05, where the compact style gives e-5.
    if (exponent_magnitude < 10 && style == ExponentStyle::Repr) out += '0';
    append_int64(out, exponent_magnitude);
}


// Estimates the length without converting. The estimate can be one too high, so an integer of
// exactly MESSAGE_DIGITS_LIMIT digits may already count as too long.
bool too_long_for_message(const Value& value) {
    return value.is(ValueKind::BigInt) && mpz_sizeinbase(value.as_big().get(), 10) > MESSAGE_DIGITS_LIMIT;
}

std::string size_text(const Value& big) { return "<integer of " + std::to_string(big.as_big().bit_length()) + " bits>"; }

}  // namespace

void append_decimal(std::string& out, const Value& integer) {
    switch (number_tier(integer)) {
        case NumberTier::Word:
            return append_int64(out, integer.small_int());
        case NumberTier::DoubleWord:
            return append_int128(out, integer.as_int128());
        case NumberTier::Big:
            return append_big(out, integer.as_big());
        case NumberTier::Float:
        case NumberTier::NotANumber:
            break;
    }
    throw InternalFault("decimal text of a value that is not an integer");
}

void append_float(std::string& out, double x, ExponentStyle style) {
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
    // The sign bit is tested instead of x < 0, which is false for -0.0; nan has already returned,
    // so its sign is never written.
    if (std::signbit(x)) out += '-';
    const double magnitude = std::fabs(x);
    if (std::isinf(magnitude)) {
        out += "inf";
        return;
    }
    if (magnitude == 0.0) {
        out += "0.0";
        return;
    }
    const ShortestDigits d = shortest_digits(magnitude);
    // 1e15 is still written out in full with ".0", while 1e16 becomes 1e+16; at the small end
    // 0.0001 stays positional and 0.00001 becomes 1e-05.
    if (d.exponent >= -4 && d.exponent <= 15) {
        append_positional(out, d);
    } else {
        append_scientific(out, d, style);
    }
}

std::string float_text(double x, ExponentStyle style) {
    std::string out;
    append_float(out, x, style);
    return out;
}

std::string decimal_text(const Value& integer) {
    std::string out;
    append_decimal(out, integer);
    return out;
}

std::string message_decimal_text(const Value& integer) {
    return too_long_for_message(integer) ? size_text(integer) : decimal_text(integer);
}

std::string message_display_text(const Value& number) {
    if (number.is(ValueKind::Bool)) return number.as_bool() ? "True" : "False";
    // Floats must branch off here, since append_decimal throws for them.
    if (number.is(ValueKind::Float)) return float_text(number.as_float());
    return message_decimal_text(number);
}

}  // namespace bse
