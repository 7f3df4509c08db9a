#include "lexer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "../core/limits.h"
#include "../core/number_reading.h"
#include "../core/utf8.h"
#include "white_space.h"

namespace bse {

namespace {

// --- characters -----------------------------------------------------------
//
// The lexer reads the UTF-8 text in place. ASCII bytes are classified by one
// table look-up; only a byte of 0x80 or more, which starts a non-ASCII code
// point, is decoded and judged by the Unicode tables.

enum CharClass : std::uint8_t {
    SEPARATOR = 1,         // ASCII White_Space
    DIGIT = 2,             // 0-9
    NAME_START = 4,        // letters and _
    NAME_CONTINUE = 8,     // letters, digits and _
    DECIMAL_CONTINUE = 16  // digits, _, . and the exponent marks
};

constexpr std::array<std::uint8_t, 256> make_char_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = '\t'; c <= '\r'; ++c) classes[c] |= SEPARATOR;
    classes[' '] |= SEPARATOR;
    for (int c = '0'; c <= '9'; ++c) classes[c] |= DIGIT | NAME_CONTINUE | DECIMAL_CONTINUE;
    for (int c = 'a'; c <= 'z'; ++c) classes[c] |= NAME_START | NAME_CONTINUE;
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= NAME_START | NAME_CONTINUE;
    classes['_'] |= NAME_START | NAME_CONTINUE | DECIMAL_CONTINUE;
    classes['.'] |= DECIMAL_CONTINUE;
    classes['e'] |= DECIMAL_CONTINUE;
    classes['E'] |= DECIMAL_CONTINUE;
    return classes;
}

constexpr std::array<std::uint8_t, 256> CHAR_CLASSES = make_char_classes();

bool has_class(unsigned char byte, CharClass wanted) { return (CHAR_CLASSES[byte] & wanted) != 0; }
bool is_ascii(unsigned char byte) { return byte < 0x80; }
bool is_quote(unsigned char byte) { return byte == '"' || byte == '\''; }
bool is_sign(char c) { return c == '+' || c == '-'; }

bool starts_name(char32_t code) { return is_alphabetic(code); }
bool continues_name(char32_t code) { return is_alphabetic(code) || is_number_nd_nl_no(code); }

// --- errors ---------------------------------------------------------------

[[gnu::cold]] EvalError feature_refused(std::string_view message) {
    return EvalError::with_message(ErrorKind::FeatureNotAvailable, std::string(message));
}

[[gnu::cold]] EvalError unexpected_character(char32_t c) {
    std::string message = "Sorry, unexpected character '";
    append_utf8(message, c);
    return EvalError::invalid(message + "'");
}

[[gnu::cold]] EvalError invalid_numeric_literal() { return EvalError::invalid("Sorry, invalid numeric literal"); }

[[gnu::cold]] EvalError unterminated_string() { return EvalError::invalid("Sorry, unterminated string literal"); }

[[gnu::cold]] EvalError literal_too_long(std::size_t count, std::size_t limit) {
    return EvalError::with_message(ErrorKind::IterableTooLong,
                                   "String Literal in statement is too long! (" + std::to_string(count) + ", when " +
                                       std::to_string(limit) + " is max)");
}

// --- numbers --------------------------------------------------------------

// The narrowest of IntLit, Int128Lit and BigIntLit for a literal of that
// magnitude; the two wide kinds keep only their text, read again when their
// value is needed.
Token integer_token(std::string_view written, const std::optional<uint128>& magnitude) {
    const ValueKind kind = narrowest_integer_kind(magnitude);
    if (kind == ValueKind::Int)
        return Token{.kind = TokenKind::IntLit, .text = written, .bits = static_cast<std::uint64_t>(*magnitude)};
    return Token{.kind = kind == ValueKind::Int128 ? TokenKind::Int128Lit : TokenKind::BigIntLit, .text = written};
}

Token integer_token(std::string_view written) {
    const IntegerDigits read = literal_digits(written);
    return integer_token(written, unsigned_digits_value(read.digits, read.radix));
}

// --- names and keywords ---------------------------------------------------

struct Word {
    TokenKind kind = TokenKind::Ident;
    std::string_view refusal;  // a refused keyword: its message
};

constexpr std::string_view LIST_COMP_REFUSED = "Sorry, ListComp is not available in this evaluator";
constexpr std::string_view LAMBDA_REFUSED = "Sorry, Lambda is not available in this evaluator";
constexpr std::string_view IMPORT_REFUSED = "Sorry, 'import' is not allowed.";

// Keywords by length, then by text.
Word word_of(std::string_view name) {
    switch (name.size()) {
        case 2:
            if (name == "or") return {TokenKind::Or, {}};
            if (name == "in") return {TokenKind::In, {}};
            if (name == "is") return {TokenKind::Is, {}};
            if (name == "if") return {TokenKind::If, {}};
            break;
        case 3:
            if (name == "and") return {TokenKind::And, {}};
            if (name == "not") return {TokenKind::Not, {}};
            if (name == "for") return {TokenKind::Ident, LIST_COMP_REFUSED};
            break;
        case 4:
            if (name == "else") return {TokenKind::Else, {}};
            if (name == "None") return {TokenKind::NoneLit, {}};
            if (name == "True") return {TokenKind::BoolLit, {}};
            break;
        case 5:
            if (name == "False") return {TokenKind::BoolLit, {}};
            break;
        case 6:
            if (name == "lambda") return {TokenKind::Ident, LAMBDA_REFUSED};
            if (name == "import") return {TokenKind::Ident, IMPORT_REFUSED};
            break;
    }
    return {};
}

constexpr std::string_view STRING_PREFIXES[] = {"b", "f", "r", "u", "rf", "fr", "rb", "br"};

// A name right before a quote that Python would read as a string prefix.
std::optional<EvalError> string_prefix_refusal(std::string_view name) {
    if (name.size() > 2) return std::nullopt;
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool is_prefix = false;
    for (std::string_view prefix : STRING_PREFIXES) is_prefix |= lower == prefix;
    if (!is_prefix) return std::nullopt;
    if (lower.find('f') != std::string::npos) return EvalError::invalid("Sorry, f-strings are not supported");
    return EvalError::invalid("Sorry, string prefixes are not supported");
}

// Only the quotes, the backslash, 0, n, r and t are escapes; any other
// character keeps its backslash.
bool is_known_escape(char32_t escaped) {
    switch (escaped) {
        case '"': case '\'': case '\\': case '0': case 'n': case 'r': case 't': return true;
    }
    return false;
}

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

// --- the scanner ----------------------------------------------------------

class Lexer {
public:
    Lexer(std::string_view text, TokenList& tokens, std::size_t literal_chars)
        : begin_(text.data()), end_(text.data() + text.size()), at_(begin_), tokens_(tokens), literal_chars_(literal_chars) {}
    std::optional<EvalError> run();

private:
    // The byte at `from`, or 0 at the end (no token continues with a NUL
    // byte, and a NUL inside the text is refused as a character).
    unsigned char byte_at(const char* from) const { return from != end_ ? static_cast<unsigned char>(*from) : 0; }
    // The byte after the current one, or 0 past the end.
    unsigned char next_byte() const { return end_ - at_ > 1 ? static_cast<unsigned char>(at_[1]) : 0; }
    std::string_view rest() const { return {at_, static_cast<std::size_t>(end_ - at_)}; }
    char32_t code_point_here() const {
        std::size_t length = 0;
        return decode_next(rest(), length);
    }
    const char* code_point_end() const {
        std::size_t length = 0;
        decode_next(rest(), length);
        return at_ + length;
    }
    std::uint32_t offset_of(const char* from) const { return static_cast<std::uint32_t>(from - begin_); }
    std::string_view text_from(const char* start) const { return {start, static_cast<std::size_t>(at_ - start)}; }
    // Appends `token`, placed where the token being scanned starts.
    void emit(Token token) {
        token.start = offset_of(token_start_);
        tokens_.push_back(token);
    }
    bool fail(EvalError error) {
        error_ = std::move(error);
        return false;
    }

    bool skip_separators();
    bool scan_token();
    bool scan_non_ascii();
    bool scan_string();
    bool scan_prefixed_integer(unsigned radix);
    bool scan_decimal();
    bool scan_name(const char* first_end);
    void skip_non_ascii_name_rest();
    [[gnu::always_inline]] bool finish_name(const char* start);
    bool scan_operator();

    const char* begin_;
    const char* end_;
    const char* at_;
    const char* token_start_ = nullptr;
    TokenList& tokens_;
    std::size_t literal_chars_;
    std::optional<EvalError> error_;
};

// Each token is placed where its scan began, and so is a refusal: at the
// start of the token it would have been.
std::optional<EvalError> Lexer::run() {
    tokens_.clear();
    tokens_.reserve(static_cast<std::size_t>(end_ - begin_) / 3 + 4);
    while (skip_separators()) {
        token_start_ = at_;
        if (!scan_token()) {
            error_->position = offset_of(token_start_);
            return std::move(error_);
        }
    }
    tokens_.push_back(Token{.start = offset_of(end_), .text = std::string_view(end_, 0)});
    return std::nullopt;
}

// Moves past white space; false at the end of the text. The scanning loops
// move a local pointer, which stays in a register, and store it once.
bool Lexer::skip_separators() {
    for (;;) {
        const char* next = at_;
        while (next != end_ && has_class(static_cast<unsigned char>(*next), SEPARATOR)) ++next;
        at_ = next;
        if (at_ == end_) return false;
        if (is_ascii(static_cast<unsigned char>(*at_)) || !is_token_separator(code_point_here())) return true;
        at_ = code_point_end();
    }
}

// By the first byte, the most common starts first.
bool Lexer::scan_token() {
    const auto c = static_cast<unsigned char>(*at_);
    if (has_class(c, NAME_START)) return scan_name(at_ + 1);
    if (has_class(c, DIGIT)) {
        if (c == '0') {
            if (const unsigned radix = radix_of_prefix(static_cast<char>(next_byte()))) return scan_prefixed_integer(radix);
        }
        return scan_decimal();
    }
    if (is_quote(c)) return scan_string();
    if (!is_ascii(c)) return scan_non_ascii();
    if (c == '.' && has_class(next_byte(), DIGIT)) return scan_decimal();
    return scan_operator();
}

// A non-ASCII code point that is not white space starts a name or is refused.
bool Lexer::scan_non_ascii() {
    const char32_t code = code_point_here();
    if (starts_name(code)) return scan_name(code_point_end());
    return fail(unexpected_character(code));
}

// 'text' or "text"; the other quote is ordinary content. The length limit
// counts the characters of the value: an escape that is decoded makes two
// characters of source one.
bool Lexer::scan_string() {
    const char quote = *at_++;
    const char* const start = at_;
    std::size_t decoded_escapes = 0;
    bool has_escapes = false;
    for (;;) {
        const char* next = at_;
        while (next != end_ && *next != quote && *next != '\\') ++next;
        at_ = next;
        if (at_ == end_) return fail(unterminated_string());
        if (*at_++ == quote) break;
        if (at_ == end_) return fail(unterminated_string());
        has_escapes = true;
        decoded_escapes += is_known_escape(code_point_here());
        at_ = code_point_end();
    }
    const std::string_view source(start, static_cast<std::size_t>(at_ - 1 - start));
    const std::size_t count = count_chars(source) - decoded_escapes;
    if (count > literal_chars_) return fail(literal_too_long(count, literal_chars_));
    emit(Token{.kind = TokenKind::StrLit, .has_escapes = has_escapes, .text = source});
    return true;
}

// 0b, 0o or 0x, then digits of the radix and underscores; the first other
// character begins the next token (0b102 is 0b10 followed by 2).
bool Lexer::scan_prefixed_integer(unsigned radix) {
    const char* const start = at_;
    at_ += 2;
    if (at_ == end_) return fail(invalid_numeric_literal());
    bool has_digits = false;
    for (unsigned char c = byte_at(at_); c == '_' || digit_value(c) < radix; c = byte_at(at_)) {
        has_digits |= c != '_';
        ++at_;
    }
    if (!has_digits) return fail(invalid_numeric_literal());
    emit(integer_token(text_from(start)));
    return true;
}

// The longest run of digits, underscores, points and exponent marks (each
// mark with one sign after it); underscores are dropped wherever they are.
// Up to 19 decimal digits fit 64 unsigned bits: such an integer is read as
// it is scanned, and so is a float of one point, no exponent and few enough
// digits for an exact quotient (exact_decimal_value).
bool Lexer::scan_decimal() {
    const char* const start = at_;
    bool has_underscores = false;
    bool has_exponent = false;
    std::uint64_t value = 0;  // wraps beyond 19 digits, and is then left unused
    std::size_t digits = 0;
    std::size_t points = 0;
    std::size_t fraction_digits = 0;
    const char* next = at_;
    while (next != end_ && has_class(static_cast<unsigned char>(*next), DECIMAL_CONTINUE)) {
        const char c = *next++;
        if (has_class(static_cast<unsigned char>(c), DIGIT)) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            ++digits;
            fraction_digits += points;
        } else if (c == '_') {
            has_underscores = true;
        } else if (c == '.') {
            ++points;
        } else {
            has_exponent = true;
            if (next != end_ && is_sign(*next)) ++next;
        }
    }
    at_ = next;
    const std::string_view written = text_from(start);
    if (points == 0 && !has_exponent) {
        emit(digits <= 19 ? integer_token(written, uint128{value}) : integer_token(written));
        return true;
    }
    std::optional<double> parsed;
    if (points == 1 && !has_exponent && digits <= MOST_EXACT_DIGITS)
        parsed = exact_decimal_value(value, static_cast<int>(digits), -static_cast<int>(fraction_digits));
    if (!parsed) {
        const std::string cleaned = has_underscores ? without_underscores(written) : std::string();
        const std::string_view number = has_underscores ? std::string_view(cleaned) : written;
        parsed = read_decimal_number(number);
        if (!parsed) return fail(EvalError::invalid("Sorry, invalid float literal '" + std::string(number) + "'"));
    }
    emit(Token{.kind = TokenKind::FloatLit, .text = written, .bits = std::bit_cast<std::uint64_t>(*parsed)});
    return true;
}

// The first character, ASCII or not, ends at `first_end`.
bool Lexer::scan_name(const char* first_end) {
    const char* const start = at_;
    const char* next = first_end;
    while (next != end_ && has_class(static_cast<unsigned char>(*next), NAME_CONTINUE)) ++next;
    at_ = next;
    if (at_ != end_ && !is_ascii(static_cast<unsigned char>(*at_))) skip_non_ascii_name_rest();
    return finish_name(start);
}

// The rest of a name from a non-ASCII byte on.
void Lexer::skip_non_ascii_name_rest() {
    while (at_ != end_) {
        const auto c = static_cast<unsigned char>(*at_);
        if (has_class(c, NAME_CONTINUE)) {
            ++at_;
        } else if (!is_ascii(c) && continues_name(code_point_here())) {
            at_ = code_point_end();
        } else {
            return;
        }
    }
}

inline bool Lexer::finish_name(const char* start) {
    const std::string_view name = text_from(start);
    if (is_quote(byte_at(at_))) {
        if (std::optional<EvalError> refusal = string_prefix_refusal(name)) return fail(std::move(*refusal));
    }
    const Word word = word_of(name);
    if (!word.refusal.empty()) return fail(feature_refused(word.refusal));
    const bool is_true = word.kind == TokenKind::BoolLit && name.size() == 4;
    emit(Token{.kind = word.kind, .text = name, .bits = is_true});
    return true;
}

// Matching is greedy with one character of look-ahead: `***` is StarStar
// then Star, and `<<=` is LtLt then a lone `=`.
bool Lexer::scan_operator() {
    const char* const start = at_;
    const char c = *at_++;
    const auto match = [this](char expected) {
        if (byte_at(at_) != static_cast<unsigned char>(expected)) return false;
        ++at_;
        return true;
    };
    TokenKind kind;
    switch (c) {
        case '+': kind = TokenKind::Plus; break;
        case '-': kind = TokenKind::Minus; break;
        case '*': kind = match('*') ? TokenKind::StarStar : TokenKind::Star; break;
        case '/': kind = match('/') ? TokenKind::SlashSlash : TokenKind::Slash; break;
        case '%': kind = TokenKind::Percent; break;
        case '&': kind = TokenKind::Amp; break;
        case '|': kind = TokenKind::Pipe; break;
        case '^': kind = TokenKind::Caret; break;
        case '~': kind = TokenKind::Tilde; break;
        case '<': kind = match('<') ? TokenKind::LtLt : match('=') ? TokenKind::LtEq : TokenKind::Lt; break;
        case '>': kind = match('=') ? TokenKind::GtEq : match('>') ? TokenKind::GtGt : TokenKind::Gt; break;
        case '=':
            if (!match('=')) return fail(feature_refused("Sorry, assignment is not available in this evaluator"));
            kind = TokenKind::EqEq;
            break;
        case '!':
            if (!match('=')) return fail(unexpected_character(U'!'));
            kind = TokenKind::BangEq;
            break;
        case '.': return fail(feature_refused("Sorry, attribute access is not available in this evaluator"));
        case '(': kind = TokenKind::LParen; break;
        case ')': kind = TokenKind::RParen; break;
        case '[': kind = TokenKind::LBracket; break;
        case ']': kind = TokenKind::RBracket; break;
        case '{': kind = TokenKind::LBrace; break;
        case '}': kind = TokenKind::RBrace; break;
        case ',': kind = TokenKind::Comma; break;
        case ':': kind = TokenKind::Colon; break;
        default: return fail(unexpected_character(static_cast<unsigned char>(c)));
    }
    emit(Token{.kind = kind, .text = text_from(start)});
    return true;
}

}  // namespace

std::optional<EvalError> tokenize(std::string_view text, TokenList& tokens, std::size_t literal_chars) {
    return Lexer(text, tokens, literal_chars).run();
}

Value token_value(const Token& token) {
    if (token.kind == TokenKind::IntLit) return Value::integer(static_cast<std::int64_t>(token.bits));
    if (token.kind == TokenKind::Int128Lit || token.kind == TokenKind::BigIntLit) {
        const IntegerDigits read = literal_digits(token.text);
        return integer_of_digits(read.digits, read.radix);
    }
    if (token.kind == TokenKind::FloatLit) return Value::floating(std::bit_cast<double>(token.bits));
    if (token.kind == TokenKind::BoolLit) return Value::boolean(token.bits != 0);
    if (token.kind == TokenKind::StrLit && token.has_escapes) {
        std::string text;
        append_string_content(text, token.text);
        return Value::text(text);
    }
    if (token.kind == TokenKind::StrLit || token.kind == TokenKind::Ident) return Value::text(token.text);
    return Value::none();
}

void append_string_content(std::string& out, std::string_view source) {
    for (std::size_t pos = 0; pos < source.size();) {
        const std::size_t backslash = source.find('\\', pos);
        out.append(source.substr(pos, backslash - pos));
        if (backslash == std::string_view::npos) return;
        pos = backslash + 1;
        append_escape(out, decode_next(source, pos));
    }
}

}  // namespace bse
