#include "parse_cache.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lexer.h"
#include "parser.h"
#include "white_space.h"

namespace bse {

namespace {

// Hashes owned keys and borrowed views alike, so that a lookup by the
// caller's text allocates nothing.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

using ParseCache = std::unordered_map<std::string, ParsedRef, TextHash, std::equal_to<>>;

// One per thread: the trees it holds are shared by non-atomic counts and
// must never be seen by another thread.
ParseCache& this_thread_cache() {
    thread_local ParseCache cache;
    return cache;
}

Result<ParsedRef> parse_text(std::string_view text) {
    if (is_blank(text)) return EvalError::invalid("Sorry, cannot evaluate empty string");
    Result<std::vector<Token>> tokens = tokenize(text);
    if (!tokens.ok()) return tokens.take_error();
    ExprArena arena(tokens.value().size());
    Result<ExprRef> root = parse(tokens.value(), text, arena);
    if (!root.ok()) return root.take_error();
    return ParsedRef(new ParsedExpr(std::move(arena), root.value()));
}

// Emptying the whole cache when it is full needs no per-entry bookkeeping;
// trees still being evaluated live on through their own references.
void remember(ParseCache& cache, std::string_view text, const ParsedRef& parsed) {
    if (cache.size() >= PARSE_CACHE_LIMIT) cache.clear();
    cache.emplace(std::string(text), parsed);
}

}  // namespace

Result<ParsedRef> parse_cached(std::string_view text) {
    ParseCache& cache = this_thread_cache();
    if (const auto found = cache.find(text); found != cache.end()) return found->second;
    Result<ParsedRef> parsed = parse_text(text);
    if (parsed.ok()) remember(cache, text, parsed.value());
    return parsed;
}

}  // namespace bse
