// The twelve built-in functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "eval_error.h"
#include "value.h"

namespace bse {

enum class Builtin : std::uint8_t { Int, Str, Abs, Min, Max, Len, Sum, Rand, Bool, Float, Round, Randint };

// Marks a Call node whose name is none of the built-ins.
inline constexpr std::uint8_t NOT_A_BUILTIN = 0xff;

// The built-in called `name` (exact, case-sensitive), if there is one.
std::optional<Builtin> find_builtin(std::string_view name);

// Runs a built-in on evaluated arguments, which it may move from.
Result<Value> run_builtin(Builtin builtin, std::span<Value> arguments);

}  // namespace bse
