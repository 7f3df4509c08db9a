// The lexer: expression text to tokens, refusing unsupported syntax.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "../core/eval_error.h"
#include "../core/limits.h"
#include "tokens.h"

namespace bse {

// Replaces `tokens` with the whole text as tokens, in source order, ending
// with Eof; or returns the error of the first offending token, placed at
// its start. The tokens view `text`, which must outlive them. A string
// literal may hold at most `literal_chars` characters.
std::optional<EvalError> tokenize(std::string_view text, TokenList& tokens,
                                  std::size_t literal_chars = MAX_TEXT_CHARS);

}  // namespace bse
