#include "builtins.h"

namespace bse {

std::optional<Builtin> find_builtin(std::string_view) { return std::nullopt; }  // placeholder
Result<Value> run_builtin(Builtin, std::span<const Value>) {
    return EvalError::invalid("Sorry, built-in functions are not available yet");
}

}  // namespace bse
