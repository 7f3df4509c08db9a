// The recursive-descent parser: tokens to a tree of nodes in an arena.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "../core/eval_error.h"
#include "../core/limits.h"
#include "arena.h"
#include "tokens.h"

namespace bse {

// The texts the parser accepts: fast_eval's, or those and chained
// comparisons (`a < b <= c`, one CompareChain node) and subscripts
// (`x[i]`, `x[i:j:k]`).
enum class Grammar : std::uint8_t { Plain, Extended };

// What a parse accepts: its grammar, and the bounds of the front end (the
// characters of a string literal, the levels of nesting), each at most its
// constant in limits.h, the default.
struct ParseOptions {
    Grammar grammar = Grammar::Plain;
    std::uint32_t text_chars = MAX_TEXT_CHARS;
    std::uint32_t nesting_depth = MAX_NESTING_DEPTH;
    // The options as one word, by which the parse cache tells them apart.
    constexpr std::uint64_t key() const {
        return static_cast<std::uint64_t>(grammar) | static_cast<std::uint64_t>(nesting_depth) << 8 |
               static_cast<std::uint64_t>(text_chars) << 32;
    }
};
static_assert(MAX_NESTING_DEPTH < (1u << 24), "the depth has 24 bits of the key");

// The refusal of a text too long for the 32-bit handles and offsets of a tree.
[[gnu::cold]] EvalError text_too_long();

// Fills `arena` (started on `source` by the caller) and returns the root handle (the last node allocated).
// `source` is the untrimmed text, used only in messages.
Result<ExprRef> parse(const TokenList& tokens, std::string_view source, ExprBuilder& arena, const ParseOptions& options);

}  // namespace bse
