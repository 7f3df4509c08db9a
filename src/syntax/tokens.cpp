/*
 * Turns a token into the text that parser messages show: the name of its kind, followed in
 * parentheses by its payload if the kind carries one. render_token drives the rest: has_payload
 * decides whether there is anything to add, and payload_rendering picks a number, a boolean word
 * or a quoted text. Quoted text is rebuilt one code point at a time, with escapes for what would
 * not show in a message.
 */
#include "tokens.h"

#include <array>
#include <bit>
#include <cstdio>

#include "../core/number_writing.h"
#include "../core/utf8.h"

namespace bse {

std::string_view token_kind_name(TokenKind kind) {
    // With no default label, a compiler that warns about unhandled enumerators can point out a
    // kind added without a name.
    switch (kind) {
        case TokenKind::IntLit: return "IntLit";
        case TokenKind::Int128Lit: return "Int128Lit";
        case TokenKind::BigIntLit: return "BigIntLit";
        case TokenKind::FloatLit: return "FloatLit";
        case TokenKind::StrLit: return "StrLit";
        case TokenKind::BoolLit: return "BoolLit";
        case TokenKind::NoneLit: return "NoneLit";
        case TokenKind::Ident: return "Ident";
        case TokenKind::Plus: return "Plus";
        case TokenKind::Minus: return "Minus";
        case TokenKind::Star: return "Star";
        case TokenKind::Slash: return "Slash";
        case TokenKind::SlashSlash: return "SlashSlash";
        case TokenKind::Percent: return "Percent";
        case TokenKind::StarStar: return "StarStar";
        case TokenKind::Amp: return "Amp";
        case TokenKind::Pipe: return "Pipe";
        case TokenKind::Caret: return "Caret";
        case TokenKind::Tilde: return "Tilde";
        case TokenKind::LtLt: return "LtLt";
        case TokenKind::GtGt: return "GtGt";
        case TokenKind::EqEq: return "EqEq";
        case TokenKind::BangEq: return "BangEq";
        case TokenKind::Lt: return "Lt";
        case TokenKind::Gt: return "Gt";
        case TokenKind::LtEq: return "LtEq";
        case TokenKind::GtEq: return "GtEq";
        case TokenKind::And: return "And";
        case TokenKind::Or: return "Or";
        case TokenKind::Not: return "Not";
        case TokenKind::In: return "In";
        case TokenKind::Is: return "Is";
        case TokenKind::LParen: return "LParen";
        case TokenKind::RParen: return "RParen";
        case TokenKind::LBracket: return "LBracket";
        case TokenKind::RBracket: return "RBracket";
        case TokenKind::LBrace: return "LBrace";
        case TokenKind::RBrace: return "RBrace";
        case TokenKind::Comma: return "Comma";
        case TokenKind::Colon: return "Colon";
        case TokenKind::If: return "If";
        case TokenKind::Else: return "Else";
        case TokenKind::Eof: return "Eof";
    }
    // Reached only by a value outside the enumerators; flowing off the end would be undefined
    // behaviour.
    return "";
}

namespace {

// Characters that would be invisible or would break the line of a message:
// controls, the separators and spaces other than U+0020, and the invisible
// format characters.
bool is_unprintable(char32_t code) {
    if (code < 0x20 || (code >= 0x7F && code <= 0xA0)) return true;
    if (code == 0xAD || code == 0x1680 || code == 0x3000 || code == 0xFEFF) return true;
    // Spaces of various widths up to U+200A, then zero-width characters and direction marks.
    if (code >= 0x2000 && code <= 0x200F) return true;
    // Line and paragraph separators, the bidirectional embedding controls, and the narrow no-break
    // space.
    if (code >= 0x2028 && code <= 0x202F) return true;
    if (code >= 0x205F && code <= 0x2064) return true;
    return code == 0xFFFE || code == 0xFFFF;
}

void append_escaped(std::string& out, char32_t code) {
    switch (code) {
        case '\\': out += "\\\\"; return;
        case '"': out += "\\\""; return;
        case '\0': out += "\\0"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
    }
    if (!is_unprintable(code)) {
        append_utf8(out, code);
        return;
    }
    // Even a full 32-bit value takes 12 characters and the terminator, so 16 bytes hold it.
    std::array<char, 16> hex;
    std::snprintf(hex.data(), hex.size(), "\\u{%x}", static_cast<unsigned>(code));
    out += hex.data();
}

std::string quoted_rendering(std::string_view text) {
    std::string out = "\"";
    // There is no increment because decode_next moves pos past what it read.
    for (std::size_t pos = 0; pos < text.size();) append_escaped(out, decode_next(text, pos));
    out += '"';
    return out;
}

// Only for the kinds that carry a payload.
std::string payload_rendering(const Token& token) {
    if (token.kind == TokenKind::FloatLit) return float_text(std::bit_cast<double>(token.bits), ExponentStyle::Compact);
    if (token.kind == TokenKind::BoolLit) return token.bits != 0 ? "true" : "false";
    // A string's escapes are decoded by token_value and then written anew, so the message shows
    // the value, not its spelling. The temporary Value lives until the call returns.
    if (token.kind == TokenKind::StrLit || token.kind == TokenKind::Ident) return quoted_rendering(token_value(token).as_str());
    return message_decimal_text(token_value(token));  // IntLit, Int128Lit, BigIntLit
}

// The literal kinds and Ident lead the declaration; NoneLit's payload is
// implied by its kind.
bool has_payload(TokenKind kind) {
    // Depends on the enumerators' order: a kind inserted before Ident counts as having a payload
    // and needs a fitting branch in payload_rendering.
    return kind <= TokenKind::Ident && kind != TokenKind::NoneLit;
}

}  // namespace

std::string render_token(const Token& token) {
    std::string text(token_kind_name(token.kind));
    // Must precede payload_rendering, whose last line takes every remaining kind for an integer.
    if (!has_payload(token.kind)) return text;
    return text + "(" + payload_rendering(token) + ")";
}

}  // namespace bse
