// The twelve built-in functions by name: the parser resolves a call's name
// to one of them once, and the evaluator runs it by its enumerator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bse {

enum class Builtin : std::uint8_t { Int, Str, Abs, Min, Max, Len, Sum, Rand, Bool, Float, Round, Randint };

// Marks a Call node whose name is none of the built-ins.
inline constexpr std::uint8_t NOT_A_BUILTIN = 0xff;

struct BuiltinName {
    Builtin builtin;
    std::string_view name;
};

// Every built-in once, in the order of the enumeration.
inline constexpr std::array<BuiltinName, 12> BUILTIN_NAMES = {{
    {Builtin::Int, "int"},     {Builtin::Str, "str"},     {Builtin::Abs, "abs"},     {Builtin::Min, "min"},
    {Builtin::Max, "max"},     {Builtin::Len, "len"},     {Builtin::Sum, "sum"},     {Builtin::Rand, "rand"},
    {Builtin::Bool, "bool"},   {Builtin::Float, "float"}, {Builtin::Round, "round"}, {Builtin::Randint, "randint"},
}};

constexpr bool names_follow_enumeration() {
    for (std::size_t k = 0; k < BUILTIN_NAMES.size(); ++k)
        if (static_cast<std::size_t>(BUILTIN_NAMES[k].builtin) != k) return false;
    return true;
}
static_assert(names_follow_enumeration(), "BUILTIN_NAMES is indexed by the enumerator");

// The built-in called `name` (exact, case-sensitive), if there is one.
std::optional<Builtin> find_builtin(std::string_view name);

inline std::string_view builtin_name(Builtin builtin) { return BUILTIN_NAMES[static_cast<std::size_t>(builtin)].name; }

}  // namespace bse
