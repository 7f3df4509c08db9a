#include "number_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "unicode_properties.h"
#include "utf8.h"

namespace bse {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether the code point starting at `pos` is White_Space; `pos` moves past
// it.
bool white_space_at(std::string_view text, std::size_t& pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        ++pos;
        return is_white_space(byte);
    }
    return is_white_space(decode_next(text, pos));
}

// Long texts of digits are read eight bytes at a time.
std::uint64_t word_at(std::string_view text, std::size_t pos) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    return word;
}

constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101;

// Whether every byte of a word is an ASCII digit: subtracting '0' borrows,
// or adding 0x46 carries into the top bit, for any byte outside '0'..'9'.
bool all_digits(std::uint64_t word) {
    return (((word - EVERY_BYTE * '0') | (word + EVERY_BYTE * 0x46)) & (EVERY_BYTE * 0x80)) == 0;
}

constexpr std::uint64_t EIGHT_SPACES = EVERY_BYTE * ' ';

std::size_t end_of_leading_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos + 8 <= text.size() && word_at(text, pos) == EIGHT_SPACES) pos += 8;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!white_space_at(text, next)) break;
        pos = next;
    }
    return pos;
}

// The start of the code point that ends just before `end`.
std::size_t start_of_previous_char(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && is_continuation_byte(text[start])) --start;
    return start;
}

std::size_t start_of_trailing_space(std::string_view text, std::size_t begin) {
    std::size_t end = text.size();
    while (end >= begin + 8 && word_at(text, end - 8) == EIGHT_SPACES) end -= 8;
    while (end > begin) {
        const std::size_t start = start_of_previous_char(text, end);
        std::size_t pos = start;
        if (!white_space_at(text, pos)) break;
        end = start;
    }
    return end;
}

struct SignedText {
    bool negative;
    std::string_view rest;  // what follows the sign
};

SignedText split_sign(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) return {text[0] == '-', text.substr(1)};
    return {false, text};
}

// --- integers ---

// Whether `rest` is an ASCII digit followed by digits and underscores.
bool is_integer_digits(std::string_view rest) {
    if (rest.empty() || !is_ascii_digit(rest[0])) return false;
    for (char c : rest)
        if (!is_ascii_digit(c) && c != '_') return false;
    return true;
}

// --- floats ---

double with_sign(double magnitude, bool negative) { return std::copysign(magnitude, negative ? -1.0 : 1.0); }

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != lower_word[k]) return false;
    }
    return true;
}

// The words inf, infinity and nan. The exact spellings nan, +nan and -nan
// give the NaN with its sign bit clear; other spellings keep the written sign.
std::optional<double> parse_float_word(std::string_view rest, bool negative) {
    if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity"))
        return with_sign(std::numeric_limits<double>::infinity(), negative);
    if (!equals_ignoring_ascii_case(rest, "nan")) return std::nullopt;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return rest == "nan" ? with_sign(nan, false) : with_sign(nan, negative);
}

std::size_t count_digits(std::string_view text, std::size_t from) {
    std::size_t pos = from;
    while (pos + 8 <= text.size() && all_digits(word_at(text, pos))) pos += 8;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
    return pos - from;
}

// The written exponent of a decimal number, saturated far beyond any double.
std::int64_t written_exponent(std::string_view exponent) {
    constexpr std::int64_t SATURATION = 1'000'000'000'000'000;
    const auto [negative, digits] = split_sign(exponent);
    std::int64_t value = 0;
    for (char c : digits) value = value < SATURATION ? value * 10 + (c - '0') : value;
    return negative ? -value : value;
}

// A decimal number split by its grammar: the digits before and after the
// point, and the written exponent.
struct DecimalParts {
    std::string_view whole;
    std::string_view fraction;
    std::int64_t exponent = 0;
};

// Digits with an optional point (one digit at least, on either side), then
// optionally e or E, an optional sign and at least one digit. The grammar is
// checked here because from_chars would also take inf, nan and partial texts.
std::optional<DecimalParts> split_decimal_number(std::string_view number) {
    DecimalParts parts;
    std::size_t pos = count_digits(number, 0);
    parts.whole = number.substr(0, pos);
    if (pos < number.size() && number[pos] == '.') {
        parts.fraction = number.substr(pos + 1, count_digits(number, pos + 1));
        pos += 1 + parts.fraction.size();
    }
    if (parts.whole.empty() && parts.fraction.empty()) return std::nullopt;
    if (pos == number.size()) return parts;
    if (number[pos] != 'e' && number[pos] != 'E') return std::nullopt;
    const std::size_t exponent_start = ++pos;
    if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) ++pos;
    const std::size_t exponent_digits = count_digits(number, pos);
    if (exponent_digits == 0 || pos + exponent_digits != number.size()) return std::nullopt;
    parts.exponent = written_exponent(number.substr(exponent_start));
    return parts;
}

// The position of the first byte other than `skipped` from `from` on, or
// the text's size.
std::size_t skip_bytes(std::string_view text, std::size_t from, char skipped) {
    const std::uint64_t skipped_word = EVERY_BYTE * static_cast<unsigned char>(skipped);
    while (from + 8 <= text.size() && word_at(text, from) == skipped_word) from += 8;
    while (from < text.size() && text[from] == skipped) ++from;
    return from;
}

// The power of ten of the first non-zero digit of a decimal number whose
// mantissa is not zero (1.5e3 gives 3, 0.02 gives -2).
std::int64_t leading_power_of_ten(const DecimalParts& number) {
    const std::size_t whole_zeros = skip_bytes(number.whole, 0, '0');
    if (whole_zeros < number.whole.size())
        return number.exponent + static_cast<std::int64_t>(number.whole.size() - whole_zeros) - 1;
    return number.exponent - static_cast<std::int64_t>(skip_bytes(number.fraction, 0, '0')) - 1;
}

// The value of a decimal number (the grammar already checked) by one
// operation of exact doubles when its digits and its power of ten allow
// (exact_decimal_value); nothing otherwise.
std::optional<double> exact_operands_value(std::string_view number) {
    std::uint64_t digits = 0;
    int digit_count = 0;
    int power = 0;
    std::size_t pos = 0;
    bool in_fraction = false;
    for (; pos < number.size() && number[pos] != 'e' && number[pos] != 'E'; ++pos) {
        if (number[pos] == '.') {
            in_fraction = true;
            continue;
        }
        if (++digit_count > MOST_EXACT_DIGITS) return std::nullopt;
        digits = digits * 10 + static_cast<std::uint64_t>(number[pos] - '0');
        power -= in_fraction;
    }
    if (pos < number.size()) {
        const std::string_view exponent = number.substr(pos + 1);
        if (exponent.size() > 4) return std::nullopt;  // a sign and three digits at most
        power += static_cast<int>(written_exponent(exponent));
    }
    return exact_decimal_value(digits, digit_count, power);
}

// A midpoint between two neighbouring doubles has at most 767 significant
// decimal digits, so the first KEPT_DIGITS significant digits of a number,
// and whether any digit after them is not zero, decide how it rounds.
constexpr std::size_t KEPT_DIGITS = 800;

// A long decimal number (the grammar already checked) as its first
// KEPT_DIGITS significant digits, a 1 standing for any non-zero digits after
// them, and the power of ten that makes them an integer: the same double,
// where from_chars would otherwise work through every digit at every scale.
std::string shortened_number(const DecimalParts& number) {
    // The number is the integer of all its digits times 10 ** power.
    std::int64_t power = number.exponent - static_cast<std::int64_t>(number.fraction.size());
    std::string digits;
    digits.reserve(KEPT_DIGITS + 1);
    bool dropped_nonzero = false;
    for (const std::string_view part : {number.whole, number.fraction}) {
        const std::size_t first = digits.empty() ? skip_bytes(part, 0, '0') : 0;  // leading zeros
        const std::size_t taken = std::min(part.size() - first, KEPT_DIGITS - digits.size());
        digits.append(part.substr(first, taken));
        const std::size_t dropped_from = first + taken;
        power += static_cast<std::int64_t>(part.size() - dropped_from);
        dropped_nonzero = dropped_nonzero || skip_bytes(part, dropped_from, '0') < part.size();
    }
    if (digits.empty()) return "0";
    if (dropped_nonzero) {
        digits.push_back('1');
        --power;
    }
    return digits + 'e' + std::to_string(power);
}

// The correctly rounded value of a decimal number; from_chars leaves the
// value alone when the number is out of range, so the number's magnitude
// tells infinity from zero.
double decimal_number_value(std::string_view number, const DecimalParts& parts) {
    if (const std::optional<double> quick = exact_operands_value(number)) return *quick;
    std::string shortened;
    std::string_view converted = number;
    if (parts.whole.size() + parts.fraction.size() > KEPT_DIGITS) {
        shortened = shortened_number(parts);
        converted = shortened;
    }
    double value = 0.0;
    const std::from_chars_result parsed =
        std::from_chars(converted.data(), converted.data() + converted.size(), value);
    if (parsed.ec != std::errc::result_out_of_range) return value;
    return leading_power_of_ten(parts) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    const std::size_t begin = end_of_leading_space(text);
    const std::size_t end = start_of_trailing_space(text, begin);
    return text.substr(begin, end - begin);
}

std::optional<IntegerText> read_integer_text(std::string_view text) {
    const auto [negative, rest] = split_sign(trim_white_space(text));
    if (!is_integer_digits(rest)) return std::nullopt;
    return IntegerText{negative, rest};
}

Value integer_value(const IntegerText& text) {
    // Most texts have no underscores: their digits are read in place, uncopied.
    if (text.digits.find('_') == std::string_view::npos) return integer_of_digits(text.digits, 10, text.negative);
    return integer_of_digits(without_underscores(text.digits), 10, text.negative);
}

unsigned digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

unsigned radix_of_prefix(char letter) {
    switch (letter) {
        case 'b': case 'B': return 2;
        case 'o': case 'O': return 8;
        case 'x': case 'X': return 16;
    }
    return 0;
}

std::string without_underscores(std::string_view written) {
    std::string digits;
    digits.reserve(written.size());
    for (char c : written)
        if (c != '_') digits.push_back(c);
    return digits;
}

IntegerDigits literal_digits(std::string_view written) {
    const unsigned radix = written.size() >= 2 && written[0] == '0' ? radix_of_prefix(written[1]) : 0;
    if (radix != 0) return {without_underscores(written.substr(2)), radix};
    return {without_underscores(written), 10};
}

std::optional<uint128> unsigned_digits_value(std::string_view digits, unsigned radix) {
    uint128 value = 0;
    for (char digit : digits) {
        if (__builtin_mul_overflow(value, uint128{radix}, &value)) return std::nullopt;
        if (__builtin_add_overflow(value, uint128{digit_value(static_cast<unsigned char>(digit))}, &value))
            return std::nullopt;
    }
    return value;
}

Value integer_of_digits(std::string_view digits, unsigned radix, bool negative) {
    const std::optional<uint128> magnitude = unsigned_digits_value(digits, radix);
    if (narrowest_integer_kind(magnitude) != ValueKind::BigInt) {
        const auto value = static_cast<int128>(*magnitude);
        return normalize_integer(negative ? -value : value);
    }
    BigInteger big;
    mpz_set_str(big.get(), std::string(digits).c_str(), static_cast<int>(radix));
    if (negative) mpz_neg(big.get(), big.get());
    return normalize_integer(std::move(big));
}

std::optional<double> exact_decimal_value(std::uint64_t digits, int digit_count, int power) {
    // Exact powers of ten: 10**22 is the largest that a double holds exactly.
    static constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int LARGEST_EXACT_POWER = 22;
    if (digit_count > MOST_EXACT_DIGITS || power < -LARGEST_EXACT_POWER || power > LARGEST_EXACT_POWER)
        return std::nullopt;
    const auto mantissa = static_cast<double>(digits);
    return power >= 0 ? mantissa * EXACT_POWERS_OF_TEN[power] : mantissa / EXACT_POWERS_OF_TEN[-power];
}

std::optional<double> read_decimal_number(std::string_view number) {
    const std::optional<DecimalParts> parts = split_decimal_number(number);
    if (!parts) return std::nullopt;
    return decimal_number_value(number, *parts);
}

std::optional<double> parse_float_text(std::string_view text) {
    const auto [negative, rest] = split_sign(trim_white_space(text));
    if (const std::optional<double> word = parse_float_word(rest, negative)) return word;
    const std::optional<double> magnitude = read_decimal_number(rest);
    if (!magnitude) return std::nullopt;
    return with_sign(*magnitude, negative);
}

}  // namespace bse
