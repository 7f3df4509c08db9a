#include "lexer.h"

namespace bse {

Result<std::vector<Token>> tokenize(std::string_view) {
    return EvalError::invalid("Sorry, the lexer is not available yet");  // placeholder
}

}  // namespace bse
