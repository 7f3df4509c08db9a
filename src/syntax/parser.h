// The recursive-descent parser: tokens to a tree of nodes in an arena.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "../eval/eval_error.h"
#include "arena.h"
#include "tokens.h"

namespace bse {

// How deeply constructs may nest (parentheses, displays, calls, unary signs,
// `not`, `**`, conditionals) before the parse is refused. A thread whose
// stack cannot hold that many levels is refused sooner, by the stack guard
// of each level (stack_guard.h).
inline constexpr std::size_t MAX_NESTING_DEPTH = 2000;

// Fills `arena` (emptied first by the caller) and returns the root handle (the last node allocated).
// `source` is the untrimmed text, used only in messages.
Result<ExprRef> parse(const std::vector<Token>& tokens, std::string_view source, ExprBuilder& arena);

}  // namespace bse
