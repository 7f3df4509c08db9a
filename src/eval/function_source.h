// Functions the layer above adds beside the built-ins: an interface it
// implements over its own form of them (the module, over Python
// callables). Found by name, called by index, the result a Value.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "../core/eval_error.h"
#include "../core/value.h"

namespace bse {

class FunctionSource {
public:
    static constexpr std::uint32_t NOT_FOUND = std::numeric_limits<std::uint32_t>::max();

    // The index of the function called `name`, or NOT_FOUND. A function
    // found here hides a built-in of the same name.
    virtual std::uint32_t find(std::string_view name) const = 0;
    // Function `index` called with `arguments`, which it may move from. A
    // failure of the function's own is an error of kind Raised, whose
    // report the source keeps itself.
    virtual Result<Value> call(std::uint32_t index, std::span<Value> arguments) const = 0;

protected:
    ~FunctionSource() = default;
};

}  // namespace bse
