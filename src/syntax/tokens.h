// Tokens of the expression language and their rendering in parser messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../eval/value.h"

namespace bse {

enum class TokenKind : std::uint8_t {
    IntLit, Int128Lit, BigIntLit, FloatLit, StrLit, BoolLit, NoneLit, Ident,
    Plus, Minus, Star, Slash, SlashSlash, Percent, StarStar, Amp, Pipe, Caret, Tilde,
    LtLt, GtGt, EqEq, BangEq, Lt, Gt, LtEq, GtEq,
    And, Or, Not, In, Is,
    LParen, RParen, LBracket, RBracket, LBrace, RBrace, Comma, Colon,
    If, Else, Eof,
};

// A token owns its payload: the literal's Value for the seven literal kinds
// (Int, Int128, BigInt, Float, Str, Bool, None) and the identifier text, as
// a Str value, for Ident. Payload-free kinds hold None.
struct Token {
    TokenKind kind;
    Value payload;
};

// The kind's name exactly as declared ("RParen", "Eof").
std::string_view token_kind_name(TokenKind kind);

// The rendering used in messages: `IntLit(7)`, `Ident("ab")`, `FloatLit(0.5)`, `Eof`.
std::string render_token(const Token& token);

}  // namespace bse
