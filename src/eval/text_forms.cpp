#include "text_forms.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "arithmetic.h"
#include "integer_tiers.h"
#include "internal_fault.h"
#include "stack_guard.h"
#include "utf8.h"
#include "work_budget.h"

namespace bse {

namespace {

// Enough for the 39 digits of 2**127 and a sign.
constexpr std::size_t INT128_TEXT_BYTES = 41;

void append_int128(std::string& out, int128 value) {
    char digits[INT128_TEXT_BYTES];
    char* start = digits + INT128_TEXT_BYTES;
    uint128 magnitude = magnitude_of<int128, uint128>(value);
    do {
        *--start = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--start = '-';
    out.append(start, digits + INT128_TEXT_BYTES);
}

void append_int64(std::string& out, std::int64_t value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

void append_big(std::string& out, const BigInteger& value) {
    const std::size_t start = out.size();
    // mpz_sizeinbase may overstate by one digit; room for the sign and the NUL too.
    out.resize(start + mpz_sizeinbase(value.get(), 10) + 2);
    mpz_get_str(out.data() + start, 10, value.get());
    out.resize(start + std::char_traits<char>::length(out.data() + start));
}

void append_decimal(std::string& out, const Value& integer) {
    switch (integer.kind()) {
        case ValueKind::Bool:
        case ValueKind::Int:
            return append_int64(out, integer.small_int());
        case ValueKind::Int128:
            return append_int128(out, integer.as_int128());
        case ValueKind::BigInt:
            return append_big(out, integer.as_big());
        case ValueKind::Float:
        case ValueKind::Str:
        case ValueKind::None:
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Dict:
        case ValueKind::Set:
            break;
    }
    throw InternalFault("decimal text of a value that is not an integer");
}

// The shortest round-trip digits of a finite non-zero magnitude and the
// decimal exponent of its first digit: 123.45 gives "12345" and 2.
struct ShortestDigits {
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
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += digits;
        return;
    }
    const auto integral_digits = static_cast<std::size_t>(d.exponent) + 1;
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
    if (exponent_magnitude < 10 && style == ExponentStyle::Repr) out += '0';
    append_int64(out, exponent_magnitude);
}

void append_float(std::string& out, double x, ExponentStyle style = ExponentStyle::Repr) {
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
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
    if (d.exponent >= -4 && d.exponent <= 15) {
        append_positional(out, d);
    } else {
        append_scientific(out, d, style);
    }
}

// The text of str() as it is built: at most MAX_TEXT_CHARS characters, and
// the digits of big integers charged to the work budget. Once either bound
// is hit, appends do nothing and the refusal is kept, so that a long
// container costs no more than its first MAX_TEXT_CHARS characters.
class BoundedText {
public:
    bool stopped() const { return refusal_.has_value(); }

    // A value nested deeper than the stack left can hold is refused as its
    // evaluation would have been, instead of overflowing the stack.
    bool out_of_stack() {
        if (!stack_exhausted()) return false;
        if (!stopped()) refusal_ = too_deeply_nested();
        return true;
    }

    // `write` appends ASCII to the text: punctuation, floats, machine integers.
    template <class Write>
    void add_ascii(Write write) {
        if (stopped()) return;
        const std::size_t before = text_.size();
        write(text_);
        count(text_.size() - before);
    }

    void add(std::string_view ascii) {
        add_ascii([&](std::string& text) { text += ascii; });
    }

    // A Str: its characters are counted only as far as the room left, so that
    // a long text from `names` is neither copied nor scanned to its end.
    void add_text(std::string_view utf8) {
        if (stopped()) return;
        const std::size_t room = MAX_TEXT_CHARS - chars_;
        if (count_chars_beyond(utf8, room)) return refuse_length();
        text_ += utf8;
        chars_ += count_chars(utf8);
    }

    // mpz_sizeinbase gives the digit count or one more: the text is refused
    // unwritten when even one digit fewer would not fit, and written (at most
    // one digit past the room) when it may fit, then measured exactly.
    void add_big(const Value& big) {
        if (stopped()) return;
        const BigInteger& integer = big.as_big();
        const std::size_t sign = integer.sign() < 0 ? 1 : 0;
        const std::size_t digits_bound = mpz_sizeinbase(integer.get(), 10);
        if (digits_bound - 1 + sign > MAX_TEXT_CHARS - chars_) return refuse_length();
        if (!spend_work(conversion_cost(words_of(big), digits_bound + sign))) {
            refusal_ = refused_work("str(" + message_decimal_text(big) + ")");
            return;
        }
        add_ascii([&](std::string& text) { append_big(text, integer); });
    }

    Result<std::string> finish() {
        if (refusal_) return std::move(*refusal_);
        return std::move(text_);
    }

private:
    // Whether `utf8` has more than `room` characters, reading no further than
    // the character after the room.
    static bool count_chars_beyond(std::string_view utf8, std::size_t room) {
        if (utf8.size() <= room) return false;
        std::size_t chars = 0;
        for (unsigned char byte : utf8) {
            chars += (byte & 0xC0) != 0x80;
            if (chars > room) return true;
        }
        return false;
    }

    void count(std::size_t ascii_chars) {
        chars_ += ascii_chars;
        if (chars_ > MAX_TEXT_CHARS) refuse_length();
    }

    void refuse_length() {
        refusal_ = EvalError::with_message(ErrorKind::IterableTooLong,
                                           "Sorry, writing that out would make something too long.");
    }

    std::string text_;
    std::size_t chars_ = 0;
    std::optional<EvalError> refusal_;
};

// Recurses once per level of the value. The walk keeps
// VALUE_LEVEL_STACK_BYTES of stack free for each level of every container it
// builds (stack_guard.h); the check here holds where frames are larger than
// that reserve allows for (sanitizer builds).
void append_display(BoundedText& out, const Value& value);

// Inside a container a Str is quoted, as written, without escaping.
void append_element(BoundedText& out, const Value& value) {
    if (!value.is(ValueKind::Str)) return append_display(out, value);
    out.add("'");
    out.add_text(value.as_str());
    out.add("'");
}

void append_elements(BoundedText& out, const Elements& elements) {
    bool first = true;
    for (const Value& element : elements) {
        if (out.stopped()) return;
        if (!first) out.add(", ");
        first = false;
        append_element(out, element);
    }
}

void append_tuple(BoundedText& out, const Elements& elements) {
    out.add("(");
    append_elements(out, elements);
    if (elements.size() == 1) out.add(",");
    out.add(")");
}

void append_set(BoundedText& out, const Elements& members) {
    if (members.empty()) {
        out.add("set()");
        return;
    }
    out.add("{");
    append_elements(out, members);
    out.add("}");
}

void append_dict(BoundedText& out, const Entries& entries) {
    out.add("{");
    bool first = true;
    for (const DictEntry& entry : entries) {
        if (out.stopped()) return;
        if (!first) out.add(", ");
        first = false;
        append_element(out, entry.key);
        out.add(": ");
        append_element(out, entry.value);
    }
    out.add("}");
}

void append_display(BoundedText& out, const Value& value) {
    if (out.out_of_stack()) [[unlikely]] return;
    switch (value.kind()) {
        case ValueKind::Bool:
            out.add(value.as_bool() ? "True" : "False");
            return;
        case ValueKind::Int:
        case ValueKind::Int128:
            return out.add_ascii([&](std::string& text) { append_decimal(text, value); });
        case ValueKind::BigInt:
            return out.add_big(value);
        case ValueKind::Float:
            return out.add_ascii([&](std::string& text) { append_float(text, value.as_float()); });
        case ValueKind::Str:
            return out.add_text(value.as_str());
        case ValueKind::None:
            out.add("None");
            return;
        case ValueKind::List:
            out.add("[");
            append_elements(out, value.elements());
            out.add("]");
            return;
        case ValueKind::Tuple:
            return append_tuple(out, value.elements());
        case ValueKind::Dict:
            return append_dict(out, value.entries());
        case ValueKind::Set:
            return append_set(out, value.elements());
    }
}

}  // namespace

Result<std::string> display_text(const Value& value) {
    BoundedText out;
    append_display(out, value);
    return out.finish();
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

namespace {

bool too_long_for_message(const Value& value) {
    return value.is(ValueKind::BigInt) && mpz_sizeinbase(value.as_big().get(), 10) > MESSAGE_DIGITS_LIMIT;
}

std::string size_text(const Value& big) { return "<integer of " + std::to_string(big.as_big().bit_length()) + " bits>"; }

}  // namespace

std::string message_decimal_text(const Value& integer) {
    return too_long_for_message(integer) ? size_text(integer) : decimal_text(integer);
}

std::string message_display_text(const Value& number) {
    if (number.is(ValueKind::Bool)) return number.as_bool() ? "True" : "False";
    if (number.is(ValueKind::Float)) return float_text(number.as_float());
    return message_decimal_text(number);
}

std::string quoted_echo(std::string_view text) {
    std::string quoted("'");
    std::size_t chars = 1;
    std::size_t pos = 0;
    while (pos < text.size() && chars < MESSAGE_ECHO_CHARS) {
        const std::size_t start = pos;
        decode_next(text, pos);
        quoted += text.substr(start, pos - start);
        ++chars;
    }
    if (chars < MESSAGE_ECHO_CHARS) quoted += '\'';
    return quoted;
}

}  // namespace bse
