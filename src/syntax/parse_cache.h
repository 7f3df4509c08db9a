// The front end's one entry: text to a shared, immutable parsed expression,
// through a per-thread cache of earlier parses.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "../eval/eval_error.h"
#include "arena.h"

namespace bse {

inline constexpr std::size_t PARSE_CACHE_LIMIT = 1024;

// Texts longer than this are parsed on every call and never cached: a tree
// takes about a hundred bytes per byte of text, so 1,024 cached megabyte
// texts would hold some hundred gigabytes per thread.
inline constexpr std::size_t CACHED_TEXT_LIMIT = 64 * 1024;

// An arena and its root, shared by a non-atomic count between the cache and
// the evaluations on the thread that parsed it.
class ParsedExpr {
public:
    ParsedExpr(ExprArena&& arena, ExprRef root) : arena_(std::move(arena)), root_(root) {}
    const ExprArena& arena() const { return arena_; }
    ExprRef root() const { return root_; }

private:
    friend class ParsedRef;
    ExprArena arena_;
    ExprRef root_;
    std::size_t references_ = 0;
};

// An owning reference to a ParsedExpr.
class ParsedRef {
public:
    ParsedRef() = default;
    explicit ParsedRef(ParsedExpr* parsed) : parsed_(parsed) { acquire(); }
    ParsedRef(const ParsedRef& other) : parsed_(other.parsed_) { acquire(); }
    ParsedRef(ParsedRef&& other) noexcept : parsed_(std::exchange(other.parsed_, nullptr)) {}
    ParsedRef& operator=(ParsedRef other) noexcept {
        std::swap(parsed_, other.parsed_);
        return *this;
    }
    ~ParsedRef() { release(); }

    const ParsedExpr* operator->() const { return parsed_; }
    const ParsedExpr& operator*() const { return *parsed_; }
    explicit operator bool() const { return parsed_ != nullptr; }

private:
    void acquire() {
        if (parsed_) ++parsed_->references_;
    }
    void release() {
        if (parsed_ && --parsed_->references_ == 0) delete parsed_;
    }
    ParsedExpr* parsed_ = nullptr;
};

// The parse of `text` (untrimmed), from this thread's cache or made now and
// cached; or the error of the blank-text check, the lexer or the parser.
Result<ParsedRef> parse_cached(std::string_view text);

}  // namespace bse
