// The front end's one entry: text to a shared, immutable parsed expression,
// through a per-thread cache of earlier parses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "../core/eval_error.h"
#include "arena.h"
#include "parser.h"

namespace bse {

// The cache of a thread is emptied whole when an insertion would take it
// past either bound: its entries, or the bytes its texts and trees hold.
// The caches of all threads together hold at most PROCESS_CACHE_BYTE_LIMIT:
// each thread's byte bound is its share of that, so that it shrinks as
// threads with caches grow in number, and a tree the process has no room
// for is not cached.
inline constexpr std::size_t PARSE_CACHE_LIMIT = 1024;
inline constexpr std::size_t PARSE_CACHE_BYTE_LIMIT = 32 * 1024 * 1024;
inline constexpr std::size_t PROCESS_CACHE_BYTE_LIMIT = 64 * 1024 * 1024;

// Texts longer than this are parsed on every call and never cached: a tree
// takes some 20 bytes per byte of text, so that one long text would take a
// large share of the byte bound and push every other entry out.
inline constexpr std::size_t CACHED_TEXT_LIMIT = 64 * 1024;

class ParsedRef;
struct TreeChunk;

// Which threads may hold a tree: the one that parsed it (its cache's
// trees, and those it hands to callers on the same thread), or any.
enum class TreeReach : std::uint8_t { ThisThread, AnyThread };

// An arena and its root, shared by a non-atomic count between the cache and
// the evaluations on the thread that parsed it. The object, the hints of its
// names and its arena's lists share one block: one allocation to make a
// tree, and one to free.
class ParsedExpr {
public:
    // The tree `built` holds, rooted at `root`, in a block of its own.
    static ParsedRef make(const ExprBuilder& built, ExprRef root, TreeReach reach);
    ParsedExpr(const ParsedExpr&) = delete;
    ParsedExpr& operator=(const ParsedExpr&) = delete;

    const ExprArena& arena() const { return arena_; }
    ExprRef root() const { return root_; }
    // The expression text, untrimmed.
    std::string_view text() const { return arena_.source(); }
    // The heap bytes this object's block and its arena's wide literals hold.
    std::size_t held_bytes() const;
    // Where the lookups of Name node `name` keep their hint (NameSource):
    // beside the tree, which stays as parsed. Any hint gives the right
    // answer, and a tree belongs to one thread, so a shared tree's hints
    // may change.
    std::uint32_t& name_hint(const Expr& name) const { return name_hints_[name.third]; }
    // A number that no other tree of the process has had or will have: a
    // layer above that keeps something of its own for a tree finds it by
    // this, and never takes a later tree at the same address for it.
    std::uint64_t serial() const { return serial_; }

private:
    friend class ParsedRef;
    // Made in the first `block_bytes` bytes of its block, the hints and the
    // arena's lists after it.
    ParsedExpr(const ExprBuilder& built, ExprRef root, std::size_t block_bytes);
    static std::size_t hint_bytes(const ExprBuilder& built) { return built.name_count() * sizeof(std::uint32_t); }
    // Ends the object and frees its block.
    static void destroy(ParsedExpr* parsed) noexcept;
    static std::uint64_t next_serial();

    std::size_t block_bytes_;
    TreeChunk* chunk_ = nullptr;  // where the block was cut from, or none: the heap
    std::uint32_t* name_hints_;
    ExprArena arena_;
    ExprRef root_;
    std::size_t references_ = 0;
    std::uint64_t serial_;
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
        if (parsed_ && --parsed_->references_ == 0) ParsedExpr::destroy(parsed_);
    }
    ParsedExpr* parsed_ = nullptr;
};

// The parse of `text` (untrimmed) under `options`, from this thread's cache
// or made now and cached; or the error of the blank-text check, the lexer or
// the parser, in the text phase. A text is cached once per options: a tree
// parsed under one is never handed to a caller of another.
Result<ParsedRef> parse_cached(std::string_view text, const ParseOptions& options);
// The same under the default options (fast_eval's).
Result<ParsedRef> parse_cached(std::string_view text);

// The same parse made for a caller that keeps the tree itself (a compiled
// expression, which any thread may evaluate): never cached, so that no
// thread's cache shares its count.
Result<ParsedRef> parse_uncached(std::string_view text, const ParseOptions& options);

}  // namespace bse
