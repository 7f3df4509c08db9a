// Tokens of the expression language and their rendering in parser messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../core/large_blocks.h"
#include "../core/value.h"

namespace bse {

enum class TokenKind : std::uint8_t {
    IntLit, Int128Lit, BigIntLit, FloatLit, StrLit, BoolLit, NoneLit, Ident,
    Plus, Minus, Star, Slash, SlashSlash, Percent, StarStar, Amp, Pipe, Caret, Tilde,
    LtLt, GtGt, EqEq, BangEq, Lt, Gt, LtEq, GtEq,
    And, Or, Not, In, Is,
    LParen, RParen, LBracket, RBracket, LBrace, RBrace, Comma, Colon,
    If, Else, Eof,
};

// A token is a view of its text plus, for the kinds whose value the lexer
// has already read, that value's 64 bits; it owns nothing, so that the lexer
// makes no heap text per token. By kind:
//   Ident      text = the name
//   StrLit     text = the source between the quotes; has_escapes when that
//              source holds a backslash, so that the value must be decoded
//   IntLit     bits = the value
//   Int128Lit, BigIntLit   text = the literal as written (prefix and
//              underscores included); its value is read again on demand
//   FloatLit   bits = the double's bits
//   BoolLit    bits = 1 for True, 0 for False
// The other kinds carry nothing. Every token knows where it starts in the
// expression text (a string literal: at its opening quote; Eof: at the end
// of the text), for the positions of errors.
struct Token {
    TokenKind kind = TokenKind::Eof;
    bool has_escapes = false;
    std::uint32_t start = 0;  // byte offset; fits in the padding beside the kind
    std::string_view text;
    std::uint64_t bits = 0;
};

static_assert(sizeof(Token) == 32, "a token must stay four words: a long text has one per byte or so");

// The tokens of one text; a long text's list is a large block.
using TokenList = LargeBlockVector<Token>;

// The value of a literal token (the seven literal kinds), or the name of an
// Ident as a Str.
Value token_value(const Token& token);

// Appends the value of a string literal's source (the text between its
// quotes), escapes decoded.
void append_string_content(std::string& out, std::string_view source);

// The kind's name exactly as declared ("RParen", "Eof").
std::string_view token_kind_name(TokenKind kind);

// The rendering used in messages: `IntLit(7)`, `Ident("ab")`, `FloatLit(0.5)`, `Eof`.
std::string render_token(const Token& token);

}  // namespace bse
