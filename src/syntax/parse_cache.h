// The front end's one entry: text to a shared, immutable parsed expression,
// through a per-thread cache of earlier parses.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "../core/eval_error.h"
#include "arena.h"

namespace bse {

// The cache of a thread is emptied whole when an insertion would take it
// past either bound: its entries, or the bytes its texts and trees hold.
inline constexpr std::size_t PARSE_CACHE_LIMIT = 1024;
inline constexpr std::size_t PARSE_CACHE_BYTE_LIMIT = 32 * 1024 * 1024;

// Texts longer than this are parsed on every call and never cached: a tree
// takes some 20 bytes per byte of text, so that one long text would take a
// large share of the byte bound and push every other entry out.
inline constexpr std::size_t CACHED_TEXT_LIMIT = 64 * 1024;

// An arena and its root, shared by a non-atomic count between the cache and
// the evaluations on the thread that parsed it.
class ParsedExpr {
public:
    ParsedExpr(ExprArena&& arena, ExprRef root) : arena_(std::move(arena)), root_(root) {}
    const ExprArena& arena() const { return arena_; }
    ExprRef root() const { return root_; }
    // The expression text, untrimmed.
    std::string_view text() const { return arena_.source(); }
    // The heap bytes this object and its arena hold.
    std::size_t held_bytes() const;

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
