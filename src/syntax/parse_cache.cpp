#include "parse_cache.h"

namespace bse {

Result<ParsedRef> parse_cached(std::string_view) {
    return EvalError::invalid("Sorry, the front end is not available yet");  // placeholder
}

}  // namespace bse
