// The lexer: expression text to tokens, refusing unsupported syntax.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "../core/eval_error.h"
#include "tokens.h"

namespace bse {

// Replaces `tokens` with the whole text as tokens, in source order, ending
// with Eof; or returns the error of the first offending token, placed at
// its start. The tokens view `text`, which must outlive them.
std::optional<EvalError> tokenize(std::string_view text, TokenList& tokens);

}  // namespace bse
