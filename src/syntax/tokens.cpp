#include "tokens.h"

namespace bse {

std::string_view token_kind_name(TokenKind) { return "?"; }  // placeholder until the lexer lands
std::string render_token(const Token&) { return "?"; }

}  // namespace bse
