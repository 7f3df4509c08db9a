// The lexer: expression text to tokens, refusing unsupported syntax.
#pragma once

#include <string_view>
#include <vector>

#include "../eval/eval_error.h"
#include "tokens.h"

namespace bse {

// The whole text as tokens, in source order, ending with Eof; or the error
// of the first offending token.
Result<std::vector<Token>> tokenize(std::string_view text);

}  // namespace bse
