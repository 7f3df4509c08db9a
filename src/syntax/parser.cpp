#include "parser.h"

namespace bse {

Result<ExprRef> parse(std::vector<Token>&, std::string_view, ExprArena&) {
    return EvalError::invalid("Sorry, the parser is not available yet");  // placeholder
}

}  // namespace bse
