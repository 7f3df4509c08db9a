#include "builtin_names.h"

namespace bse {

// Called by the parser for every call: twelve short comparisons, most of
// them settled by the length.
std::optional<Builtin> find_builtin(std::string_view name) {
    for (const BuiltinName& entry : BUILTIN_NAMES)
        if (entry.name == name) return entry.builtin;
    return std::nullopt;
}

}  // namespace bse
