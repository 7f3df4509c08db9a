// The white space that separates tokens, shared by the lexer and the
// blank-text check of the front end so that both agree on what is blank.
#pragma once

#include <string_view>

#include "../core/unicode_properties.h"
#include "../core/utf8.h"

namespace bse {

// U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000: exactly Unicode's White_Space.
inline bool is_token_separator(char32_t code) { return is_white_space(code); }

inline bool is_blank(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();)
        if (!is_token_separator(decode_next(text, pos))) return false;
    return true;
}

}  // namespace bse
