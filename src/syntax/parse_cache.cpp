#include "parse_cache.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "../eval/text_hash.h"
#include "lexer.h"
#include "parser.h"
#include "white_space.h"

namespace bse {

namespace {

// Hashes owned keys and borrowed views alike, so that a lookup by the
// caller's text allocates nothing.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return hash_text(text); }
};

using ParseCache = std::unordered_map<std::string, ParsedRef, TextHash, std::equal_to<>>;

// The entries, and in front of them the last text looked up: callers
// usually evaluate one rule over many records, and a repeated text then
// costs one comparison instead of a hash and a bucket search.
struct ThreadCache {
    ParseCache entries;
    std::string last_text;
    ParsedRef last_parsed;

    void remember_last(std::string_view text, const ParsedRef& parsed) {
        last_text.assign(text);
        last_parsed = parsed;
    }
};

// One per thread: the trees it holds are shared by non-atomic counts and
// must never be seen by another thread.
ThreadCache& this_thread_cache() {
    thread_local ThreadCache cache;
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
    ThreadCache& cache = this_thread_cache();
    if (cache.last_parsed && text == cache.last_text) return cache.last_parsed;
    if (const auto found = cache.entries.find(text); found != cache.entries.end()) {
        cache.remember_last(text, found->second);
        return found->second;
    }
    Result<ParsedRef> parsed = parse_text(text);
    if (parsed.ok() && text.size() <= CACHED_TEXT_LIMIT) {
        remember(cache.entries, text, parsed.value());
        cache.remember_last(text, parsed.value());
    }
    return parsed;
}

}  // namespace bse
