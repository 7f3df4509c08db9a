#include "lexer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "../eval/arithmetic.h"
#include "../eval/big_integer.h"
#include "../eval/utf8.h"
#include "white_space.h"

namespace bse {

namespace {

// What peeking past the last code point sees: no character at all.
constexpr char32_t END_OF_TEXT = 0x110000;

std::u32string decode_all(std::string_view text) {
    std::u32string code_points;
    code_points.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) code_points.push_back(decode_next(text, pos));
    return code_points;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_quote(char32_t c) { return c == '"' || c == '\''; }
bool is_exponent_mark(char32_t c) { return c == 'e' || c == 'E'; }
bool is_sign(char32_t c) { return c == '+' || c == '-'; }

bool starts_identifier(char32_t c) {
    return c == '_' || is_ascii_letter(c) || (c >= 0x80 && c != END_OF_TEXT && is_alphabetic(c));
}

bool continues_identifier(char32_t c) {
    if (c == '_' || is_ascii_letter(c) || is_ascii_digit(c)) return true;
    return c >= 0x80 && c != END_OF_TEXT && (is_alphabetic(c) || is_number_nd_nl_no(c));
}

// Digits, underscores, points and exponent marks: the run of a decimal number.
bool continues_decimal(char32_t c) {
    return is_ascii_digit(c) || c == '_' || c == '.' || is_exponent_mark(c);
}

// The value of a digit in radixes up to 36; 36 or more for anything else.
unsigned digit_value(char32_t c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

// The radix named by the letter after a leading 0, or 0 for none.
unsigned radix_of_prefix(char32_t letter) {
    switch (letter) {
        case 'b': case 'B': return 2;
        case 'o': case 'O': return 8;
        case 'x': case 'X': return 16;
    }
    return 0;
}

Token token_of(TokenKind kind) { return Token{kind, Value::none()}; }

EvalError feature_refused(std::string_view message) {
    return EvalError::with_message(ErrorKind::FeatureNotAvailable, std::string(message));
}

EvalError unexpected_character(char32_t c) {
    std::string message = "Sorry, unexpected character '";
    append_utf8(message, c);
    return EvalError::invalid(message + "'");
}

EvalError invalid_numeric_literal() { return EvalError::invalid("Sorry, invalid numeric literal"); }

// --- integer literals -----------------------------------------------------

// The value of the digits if it fits 128 unsigned bits.
std::optional<uint128> fixed_width_value(std::string_view digits, unsigned radix) {
    uint128 value = 0;
    for (char digit : digits) {
        if (__builtin_mul_overflow(value, uint128{radix}, &value)) return std::nullopt;
        if (__builtin_add_overflow(value, uint128{digit_value(static_cast<unsigned char>(digit))}, &value))
            return std::nullopt;
    }
    return value;
}

// The narrowest of IntLit, Int128Lit and BigIntLit that holds the digits.
Token integer_token(const std::string& digits, unsigned radix) {
    constexpr uint128 INT128_LARGEST = ~uint128{0} >> 1;
    if (const auto value = fixed_width_value(digits, radix)) {
        if (*value <= static_cast<uint128>(std::numeric_limits<std::int64_t>::max()))
            return Token{TokenKind::IntLit, Value::integer(static_cast<std::int64_t>(*value))};
        if (*value <= INT128_LARGEST)
            return Token{TokenKind::Int128Lit, Value::integer128(static_cast<int128>(*value))};
    }
    BigInteger big;
    mpz_set_str(big.get(), digits.c_str(), static_cast<int>(radix));
    return Token{TokenKind::BigIntLit, Value::big(std::move(big))};
}

// --- float literals -------------------------------------------------------

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_ascii_digit(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

// digits [. digits] (a digit on at least one side) [(e|E) [+|-] digits]
bool matches_float_grammar(std::string_view text) {
    std::size_t pos = skip_digits(text, 0);
    std::size_t mantissa_digits = pos;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction = pos + 1;
        pos = skip_digits(text, fraction);
        mantissa_digits += pos - fraction;
    }
    if (mantissa_digits == 0) return false;
    if (pos == text.size()) return true;
    if (!is_exponent_mark(static_cast<unsigned char>(text[pos]))) return false;
    ++pos;
    if (pos < text.size() && is_sign(static_cast<unsigned char>(text[pos]))) ++pos;
    const std::size_t exponent = pos;
    pos = skip_digits(text, exponent);
    return pos > exponent && pos == text.size();
}

// The written exponent, clamped far beyond any double's range so that
// absurdly long exponents cannot overflow.
std::int64_t clamped_exponent(std::string_view text) {
    constexpr std::int64_t CLAMP = std::int64_t{1} << 40;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && is_sign(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    std::int64_t magnitude = 0;
    for (char digit : text) magnitude = std::min(CLAMP, magnitude * 10 + (digit - '0'));
    return negative ? -magnitude : magnitude;
}

// For a literal out of the double range: whether it is too large (rather
// than too small), judged by the power of ten of its first significant digit.
bool is_beyond_largest_double(std::string_view text) {
    const std::size_t mark = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, mark);
    const std::int64_t exponent = mark == std::string_view::npos ? 0 : clamped_exponent(text.substr(mark + 1));
    const std::string_view integer_part = mantissa.substr(0, mantissa.find('.'));
    const std::size_t leading = integer_part.find_first_not_of('0');
    if (leading != std::string_view::npos)
        return exponent + static_cast<std::int64_t>(integer_part.size() - leading - 1) >= 0;
    const std::string_view fraction = mantissa.substr(std::min(integer_part.size() + 1, mantissa.size()));
    const std::size_t zeros = fraction.find_first_not_of('0');
    return exponent - static_cast<std::int64_t>(zeros) - 1 >= 0;
}

Result<Token> float_token(const std::string& text) {
    if (!matches_float_grammar(text)) return EvalError::invalid("Sorry, invalid float literal '" + text + "'");
    double value = 0.0;
    const auto converted = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves the value alone when it is out of range: too large
    // becomes infinity and too small becomes zero.
    if (converted.ec == std::errc::result_out_of_range)
        value = is_beyond_largest_double(text) ? std::numeric_limits<double>::infinity() : 0.0;
    return Token{TokenKind::FloatLit, Value::floating(value)};
}

// --- identifiers and keywords ---------------------------------------------

struct Keyword {
    std::string_view text;
    TokenKind kind;
};

constexpr Keyword KEYWORDS[] = {
    {"and", TokenKind::And}, {"or", TokenKind::Or}, {"not", TokenKind::Not},  {"in", TokenKind::In},
    {"is", TokenKind::Is},   {"if", TokenKind::If}, {"else", TokenKind::Else}, {"None", TokenKind::NoneLit},
};

struct RefusedKeyword {
    std::string_view text;
    std::string_view message;
};

constexpr RefusedKeyword REFUSED_KEYWORDS[] = {
    {"for", "Sorry, ListComp is not available in this evaluator"},
    {"lambda", "Sorry, Lambda is not available in this evaluator"},
    {"import", "Sorry, 'import' is not allowed."},
};

constexpr std::string_view STRING_PREFIXES[] = {"b", "f", "r", "u", "rf", "fr", "rb", "br"};

// A name right before a quote that Python would read as a string prefix.
std::optional<EvalError> string_prefix_refusal(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool is_prefix = false;
    for (std::string_view prefix : STRING_PREFIXES) is_prefix |= lower == prefix;
    if (!is_prefix) return std::nullopt;
    if (lower.find('f') != std::string::npos) return EvalError::invalid("Sorry, f-strings are not supported");
    return EvalError::invalid("Sorry, string prefixes are not supported");
}

Result<Token> keyword_or_name(std::string&& name) {
    for (const Keyword& keyword : KEYWORDS)
        if (name == keyword.text) return token_of(keyword.kind);
    if (name == "True" || name == "False") return Token{TokenKind::BoolLit, Value::boolean(name == "True")};
    for (const RefusedKeyword& refused : REFUSED_KEYWORDS)
        if (name == refused.text) return feature_refused(refused.message);
    return Token{TokenKind::Ident, Value::text(name)};
}

// --- string literals ------------------------------------------------------

// Only the quotes, the backslash, 0, n, r and t are escapes; any other
// character keeps its backslash.
void append_escape(std::string& text, char32_t escaped) {
    switch (escaped) {
        case '"': case '\'': case '\\': text += static_cast<char>(escaped); return;
        case '0': text += '\0'; return;
        case 'n': text += '\n'; return;
        case 'r': text += '\r'; return;
        case 't': text += '\t'; return;
    }
    text += '\\';
    append_utf8(text, escaped);
}

EvalError literal_too_long(std::size_t count) {
    return EvalError::with_message(ErrorKind::IterableTooLong,
                                   "String Literal in statement is too long! (" + std::to_string(count) + ", when " +
                                       std::to_string(MAX_TEXT_CHARS) + " is max)");
}

// --- the scanner ----------------------------------------------------------

class Lexer {
public:
    explicit Lexer(std::string_view text) : code_(decode_all(text)) {}
    Result<std::vector<Token>> run();

private:
    bool at_end() const { return pos_ >= code_.size(); }
    char32_t peek(std::size_t ahead = 0) const {
        return pos_ + ahead < code_.size() ? code_[pos_ + ahead] : END_OF_TEXT;
    }
    char32_t advance() { return code_[pos_++]; }
    bool match(char32_t expected) {
        if (peek() != expected) return false;
        ++pos_;
        return true;
    }

    Result<Token> scan_token();
    Result<Token> scan_string();
    Result<Token> scan_number();
    Result<Token> scan_prefixed_integer(unsigned radix);
    Result<Token> scan_decimal();
    Result<Token> scan_identifier();
    Result<Token> scan_operator();

    std::u32string code_;
    std::size_t pos_ = 0;
};

Result<std::vector<Token>> Lexer::run() {
    std::vector<Token> tokens;
    tokens.reserve(code_.size() / 3 + 4);
    while (!at_end()) {
        if (is_token_separator(peek())) {
            ++pos_;
            continue;
        }
        Result<Token> token = scan_token();
        if (!token.ok()) return token.take_error();
        tokens.push_back(token.take());
    }
    tokens.push_back(token_of(TokenKind::Eof));
    return tokens;
}

Result<Token> Lexer::scan_token() {
    const char32_t c = peek();
    if (is_quote(c)) return scan_string();
    if (is_ascii_digit(c)) return scan_number();
    if (c == '.' && is_ascii_digit(peek(1))) return scan_decimal();
    if (starts_identifier(c)) return scan_identifier();
    return scan_operator();
}

// 'text' or "text"; the other quote is ordinary content.
Result<Token> Lexer::scan_string() {
    const char32_t quote = advance();
    std::string text;
    for (;;) {
        if (at_end()) return EvalError::invalid("Sorry, unterminated string literal");
        const char32_t c = advance();
        if (c == quote) break;
        if (c != '\\') {
            append_utf8(text, c);
            continue;
        }
        if (at_end()) return EvalError::invalid("Sorry, unterminated string literal");
        append_escape(text, advance());
    }
    const std::size_t count = count_chars(text);
    if (count > MAX_TEXT_CHARS) return literal_too_long(count);
    return Token{TokenKind::StrLit, Value::text(text)};
}

Result<Token> Lexer::scan_number() {
    if (peek() == '0') {
        if (const unsigned radix = radix_of_prefix(peek(1))) return scan_prefixed_integer(radix);
    }
    return scan_decimal();
}

// 0b, 0o or 0x, then digits of the radix and underscores; the first other
// character begins the next token (0b102 is 0b10 followed by 2).
Result<Token> Lexer::scan_prefixed_integer(unsigned radix) {
    pos_ += 2;
    if (at_end()) return invalid_numeric_literal();
    std::string digits;
    while (peek() == '_' || digit_value(peek()) < radix) {
        const char32_t c = advance();
        if (c != '_') digits += static_cast<char>(c);
    }
    if (digits.empty()) return invalid_numeric_literal();
    return integer_token(digits, radix);
}

// The longest run of digits, underscores, points and exponent marks (each
// mark with one sign after it); underscores are dropped wherever they are.
Result<Token> Lexer::scan_decimal() {
    std::string text;
    bool is_float = false;
    while (continues_decimal(peek())) {
        const char32_t c = advance();
        if (c == '_') continue;
        text += static_cast<char>(c);
        is_float |= c == '.' || is_exponent_mark(c);
        if (is_exponent_mark(c) && is_sign(peek())) text += static_cast<char>(advance());
    }
    if (is_float) return float_token(text);
    return integer_token(text, 10);
}

Result<Token> Lexer::scan_identifier() {
    std::string name;
    while (continues_identifier(peek())) append_utf8(name, advance());
    if (is_quote(peek())) {
        if (std::optional<EvalError> refusal = string_prefix_refusal(name)) return std::move(*refusal);
    }
    return keyword_or_name(std::move(name));
}

// Matching is greedy with one code point of look-ahead: `***` is StarStar
// then Star, and `<<=` is LtLt then a lone `=`.
Result<Token> Lexer::scan_operator() {
    const char32_t c = advance();
    switch (c) {
        case '+': return token_of(TokenKind::Plus);
        case '-': return token_of(TokenKind::Minus);
        case '*': return token_of(match('*') ? TokenKind::StarStar : TokenKind::Star);
        case '/': return token_of(match('/') ? TokenKind::SlashSlash : TokenKind::Slash);
        case '%': return token_of(TokenKind::Percent);
        case '&': return token_of(TokenKind::Amp);
        case '|': return token_of(TokenKind::Pipe);
        case '^': return token_of(TokenKind::Caret);
        case '~': return token_of(TokenKind::Tilde);
        case '<': return token_of(match('<') ? TokenKind::LtLt : match('=') ? TokenKind::LtEq : TokenKind::Lt);
        case '>': return token_of(match('=') ? TokenKind::GtEq : match('>') ? TokenKind::GtGt : TokenKind::Gt);
        case '=':
            if (match('=')) return token_of(TokenKind::EqEq);
            return feature_refused("Sorry, assignment is not available in this evaluator");
        case '!':
            if (match('=')) return token_of(TokenKind::BangEq);
            return unexpected_character(c);
        case '.': return feature_refused("Sorry, attribute access is not available in this evaluator");
        case '(': return token_of(TokenKind::LParen);
        case ')': return token_of(TokenKind::RParen);
        case '[': return token_of(TokenKind::LBracket);
        case ']': return token_of(TokenKind::RBracket);
        case '{': return token_of(TokenKind::LBrace);
        case '}': return token_of(TokenKind::RBrace);
        case ',': return token_of(TokenKind::Comma);
        case ':': return token_of(TokenKind::Colon);
    }
    return unexpected_character(c);
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view text) {
    return Lexer(text).run();
}

}  // namespace bse
