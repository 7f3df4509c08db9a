// What a parsed text refers to by name: the free names it reads and the
// functions it calls, known before anything is evaluated.
#pragma once

#include <string_view>
#include <vector>

#include "arena.h"

namespace bse {

// Each list holds every identifier once, in the order of its first
// appearance in the text. A name that is both read and called is in both.
struct References {
    std::vector<std::string_view> names;
    std::vector<std::string_view> functions;
};

// The identifiers view the arena's texts, which must outlive them.
References references_of(const ExprArena& arena);

}  // namespace bse
