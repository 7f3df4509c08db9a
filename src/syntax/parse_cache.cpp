#include "parse_cache.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "../core/large_blocks.h"
#include "../core/text_hash.h"
#include "held_bytes.h"
#include "lexer.h"
#include "parser.h"
#include "white_space.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bse {

namespace {

// Emptying a cache that held this much gives the freed memory back to the
// system at once. The C library would keep it: the trees' blocks lie among
// blocks still in use, so the heap cannot shrink from its top, and the
// process would stay as large as its fullest cache for the rest of its life.
constexpr std::size_t RETURN_FREED_BYTES = 4 * 1024 * 1024;

void return_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// A thread that ends hands what its trees held back to the system when it
// held at least this much: the C library keeps a thread's freed blocks in
// that thread's own heap, which no other thread's emptying trims.
constexpr std::size_t RETURN_AT_THREAD_END_BYTES = 256 * 1024;

// Whether this thread parsed a text long enough to leave its scratch behind
// in the C library's heap of the thread, cached or not.
thread_local bool parsed_long_text = false;

// What the caches of all threads hold, and how many threads have one.
std::atomic<std::size_t> process_cached_bytes{0};
std::atomic<std::size_t> threads_with_caches{0};

// The bytes this thread's cache may hold: its share of the process bound.
std::size_t thread_byte_share() {
    const std::size_t threads = std::max<std::size_t>(threads_with_caches.load(std::memory_order_relaxed), 1);
    return std::min(PARSE_CACHE_BYTE_LIMIT, PROCESS_CACHE_BYTE_LIMIT / threads);
}

// Takes room for `bytes` in the process bound; false, taking nothing, when
// the caches of all threads hold too much for it.
bool reserve_process_bytes(std::size_t bytes) {
    std::size_t held = process_cached_bytes.load(std::memory_order_relaxed);
    do {
        if (held + bytes > PROCESS_CACHE_BYTE_LIMIT) return false;
    } while (!process_cached_bytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

// --- the blocks of this thread's trees ---
//
// A tree that only its thread holds is cut from a chunk of the thread's
// instead of the C library's heap: an offset moved to make it, a count
// lowered to free it. An emptying of the cache frees a thousand trees at
// once, more than the heap keeps at hand, and from the heap each such free,
// and each allocation after it, cost as much as a fifth of a short text's
// parse. A chunk goes back to the heap when its last tree dies, the
// thread's current chunk when it is full or the thread ends.

}  // namespace

struct TreeChunk {
    std::size_t live;  // trees cut from it, and one more while it is the thread's current chunk
    std::size_t used;  // bytes cut from its start, this header included
};

namespace {

constexpr std::size_t TREE_CHUNK_BYTES = 64 * 1024;
// A larger tree comes from the heap: a chunk holds at least sixteen.
constexpr std::size_t CHUNKED_TREE_LIMIT = TREE_CHUNK_BYTES / 16;
constexpr std::size_t CHUNK_ALIGNMENT = 16;
constexpr std::size_t CHUNK_HEADER_BYTES = (sizeof(TreeChunk) + CHUNK_ALIGNMENT - 1) / CHUNK_ALIGNMENT * CHUNK_ALIGNMENT;
static_assert(alignof(ParsedExpr) <= CHUNK_ALIGNMENT);

thread_local TreeChunk* current_chunk = nullptr;

void release_chunk(TreeChunk* chunk) noexcept {
    if (--chunk->live == 0) ::operator delete(chunk, TREE_CHUNK_BYTES);
}

// The current chunk with room for `bytes`: itself, emptied when none of its
// trees is left, or a new one.
TreeChunk* chunk_with_room(std::size_t bytes) {
    TreeChunk* const chunk = current_chunk;
    if (chunk && chunk->used + bytes <= TREE_CHUNK_BYTES) return chunk;
    if (chunk && chunk->live == 1) {
        chunk->used = CHUNK_HEADER_BYTES;
        return chunk;
    }
    auto* const fresh = new (::operator new(TREE_CHUNK_BYTES)) TreeChunk{1, CHUNK_HEADER_BYTES};
    current_chunk = fresh;
    if (chunk) release_chunk(chunk);
    return fresh;
}

// A block for a tree only this thread holds, and the chunk it was cut
// from; or nothing, the tree being too large for a chunk.
void* cut_from_chunk(std::size_t bytes, TreeChunk*& chunk) {
    bytes = (bytes + CHUNK_ALIGNMENT - 1) / CHUNK_ALIGNMENT * CHUNK_ALIGNMENT;
    if (bytes > CHUNKED_TREE_LIMIT) return nullptr;
    chunk = chunk_with_room(bytes);
    void* const block = reinterpret_cast<std::byte*>(chunk) + chunk->used;
    chunk->used += bytes;
    ++chunk->live;
    return block;
}

// The thread ends: its current chunk goes when its last tree does.
void retire_current_chunk() noexcept {
    if (TreeChunk* const chunk = std::exchange(current_chunk, nullptr)) release_chunk(chunk);
}

// One entry of the cache; the slot is free when it holds no tree. The tree
// keeps its own copy of the text, which is the entry's key.
struct CacheSlot {
    std::uint64_t hash = 0;
    std::uint64_t options_key = 0;  // ParseOptions::key
    ParsedRef parsed;
};

// Open addressing with linear probing, never more than half full, so that a
// lookup ends after a few slots and an insertion allocates nothing.
constexpr std::size_t CACHE_SLOTS = 2 * PARSE_CACHE_LIMIT;
static_assert((CACHE_SLOTS & (CACHE_SLOTS - 1)) == 0, "the slot index is masked");

// The entries, the bytes their trees hold, and the entry last looked up:
// callers usually evaluate one rule over many records, and a repeated text
// then costs one comparison instead of a hash and a probe.
struct ThreadCache {
    std::vector<CacheSlot> slots;  // made at the first insertion, and never moved
    std::size_t count = 0;
    std::size_t held_bytes = 0;
    const CacheSlot* last = nullptr;

    // A thread that ends gives back what its trees held, as an emptying
    // does. Nothing else on it holds a tree any more: every tree cut from
    // its chunks is gone with the cache's.
    ~ThreadCache() {
        empty(parsed_long_text ? 0 : RETURN_AT_THREAD_END_BYTES);
        retire_current_chunk();
        if (!slots.empty()) threads_with_caches.fetch_sub(1, std::memory_order_relaxed);
    }

    // Emptying the whole cache needs no per-entry bookkeeping; trees still
    // being evaluated live on through their own references.
    void empty(std::size_t returned_from_bytes = RETURN_FREED_BYTES) {
        const bool held_much = held_bytes >= returned_from_bytes;
        last = nullptr;
        if (count > 0)
            for (CacheSlot& slot : slots) slot.parsed = ParsedRef();
        process_cached_bytes.fetch_sub(held_bytes, std::memory_order_relaxed);
        count = 0;
        held_bytes = 0;
        if (held_much) return_freed_memory();
    }

    const CacheSlot* find(std::string_view text, std::uint64_t hash, std::uint64_t options_key) const {
        if (slots.empty()) return nullptr;
        for (std::size_t index = hash % CACHE_SLOTS;; index = (index + 1) % CACHE_SLOTS) {
            const CacheSlot& slot = slots[index];
            if (!slot.parsed) return nullptr;
            if (slot.hash == hash && slot.options_key == options_key && slot.parsed->text() == text) return &slot;
        }
    }

    void remember(std::uint64_t hash, std::uint64_t options_key, const ParsedRef& parsed) {
        const std::size_t bytes = parsed->held_bytes();
        if (slots.empty()) {
            slots.resize(CACHE_SLOTS);
            threads_with_caches.fetch_add(1, std::memory_order_relaxed);
        }
        const std::size_t share = thread_byte_share();
        if (count >= PARSE_CACHE_LIMIT || held_bytes + bytes > share) empty();
        if (bytes > share || !reserve_process_bytes(bytes)) return;
        std::size_t index = hash % CACHE_SLOTS;
        while (slots[index].parsed) index = (index + 1) % CACHE_SLOTS;
        slots[index] = CacheSlot{hash, options_key, parsed};
        last = &slots[index];
        ++count;
        held_bytes += bytes;
    }
};

// One per thread: the trees it holds are shared by non-atomic counts and
// must never be seen by another thread.
ThreadCache& this_thread_cache() {
    thread_local ThreadCache cache;
    return cache;
}

// The tokens and the tree a parse fills, kept from one parse to the next so
// that a parse of a short text allocates nothing but the tree it keeps.
// Nothing that a parse runs can parse again on the same thread.
struct ParseScratch {
    TokenList tokens;
    ExprBuilder tree;
};

ParseScratch& this_thread_scratch() {
    thread_local ParseScratch scratch;
    return scratch;
}

// Texts above this size leave no capacity behind in the scratch lists: a
// single long text would otherwise pin memory many times its size for the
// life of the thread.
constexpr std::size_t SCRATCH_TEXT_LIMIT = 16 * 1024;

// A long text's lists are reserved whole, as large blocks of which only the
// pages used are ever touched, instead of growing by copies: a text has at
// most one token per byte, and a tree about one node per token.
void reserve_for_long_text(std::string_view text, ParseScratch& scratch) {
    scratch.tokens.reserve(text.size() + 1);
}

Result<ExprRef> parse_into(std::string_view text, const ParseOptions& options, ParseScratch& scratch) {
    if (text.size() > SCRATCH_TEXT_LIMIT) reserve_for_long_text(text, scratch);
    if (std::optional<EvalError> refused = tokenize(text, scratch.tokens, options.text_chars))
        return std::move(*refused);
    scratch.tree.start(text);
    if (text.size() > SCRATCH_TEXT_LIMIT) scratch.tree.reserve(scratch.tokens.size());
    return parse(scratch.tokens, text, scratch.tree, options);
}

// Every refusal of the front end holds for the text whatever the names.
[[gnu::cold, gnu::noinline]] Result<ParsedRef> text_refusal(Result<ParsedRef>& failed) {
    EvalError error = failed.take_error();
    error.phase = ErrorPhase::Text;
    return error;
}

Result<ParsedRef> parse_text(std::string_view text, const ParseOptions& options, TreeReach reach) {
    if (is_blank(text)) return EvalError::invalid("Sorry, cannot evaluate empty string");
    // A text of 4 GiB or more could need handles beyond 32 bits; its tokens
    // alone would take well over a hundred gigabytes.
    if (text.size() >= MAX_ARENA_TEXT_BYTES) return text_too_long();
    ParseScratch& scratch = this_thread_scratch();
    Result<ExprRef> root = parse_into(text, options, scratch);
    Result<ParsedRef> parsed =
        root.ok() ? Result<ParsedRef>(ParsedExpr::make(scratch.tree, root.value(), reach)) : root.take_error();
    if (text.size() > SCRATCH_TEXT_LIMIT) {
        scratch = ParseScratch();
        parsed_long_text = true;
    }
    return parsed;
}

}  // namespace

// A thread takes serials from the process's count in runs, so that a parse
// makes no atomic operation of its own.
std::uint64_t ParsedExpr::next_serial() {
    constexpr std::uint64_t SERIALS_PER_RUN = 1024;
    static std::atomic<std::uint64_t> issued{0};
    thread_local std::uint64_t next = 0;
    thread_local std::uint64_t run_end = 0;
    if (next == run_end) {
        next = issued.fetch_add(SERIALS_PER_RUN, std::memory_order_relaxed);
        run_end = next + SERIALS_PER_RUN;
    }
    return next++;
}

// The hints follow the object, and the arena's lists the hints: each part
// starts aligned for its type because the one before it has a size that is
// a multiple of that alignment.
static_assert(sizeof(ParsedExpr) % alignof(std::uint32_t) == 0 && alignof(Expr) == alignof(std::uint32_t));

ParsedExpr::ParsedExpr(const ExprBuilder& built, ExprRef root, std::size_t block_bytes)
    : block_bytes_(block_bytes),
      name_hints_(reinterpret_cast<std::uint32_t*>(this + 1)),
      arena_(built, reinterpret_cast<std::byte*>(name_hints_) + hint_bytes(built)),
      root_(root),
      serial_(next_serial()) {
    std::fill_n(name_hints_, built.name_count(), 0);
}

ParsedRef ParsedExpr::make(const ExprBuilder& built, ExprRef root, TreeReach reach) {
    const std::size_t bytes = sizeof(ParsedExpr) + hint_bytes(built) + ExprArena::block_bytes(built);
    TreeChunk* chunk = nullptr;
    void* block = reach == TreeReach::ThisThread ? cut_from_chunk(bytes, chunk) : nullptr;
    if (!block) block = allocate_block(bytes);
    try {
        auto* const parsed = new (block) ParsedExpr(built, root, bytes);
        parsed->chunk_ = chunk;
        return ParsedRef(parsed);
    } catch (...) {
        if (chunk) {
            release_chunk(chunk);
        } else {
            free_block(block, bytes);
        }
        throw;
    }
}

void ParsedExpr::destroy(ParsedExpr* parsed) noexcept {
    const std::size_t bytes = parsed->block_bytes_;
    TreeChunk* const chunk = parsed->chunk_;
    parsed->~ParsedExpr();
    if (chunk) {
        release_chunk(chunk);
    } else {
        free_block(parsed, bytes);
    }
}

std::size_t ParsedExpr::held_bytes() const { return heap_block_bytes(block_bytes_) + arena_.constants_held_bytes(); }

namespace {

// Inline into both entries, so that fast_eval's compares with a constant.
[[gnu::always_inline]] inline Result<ParsedRef> parse_keyed(std::string_view text, const ParseOptions& options,
                                                           std::uint64_t options_key) {
    ThreadCache& cache = this_thread_cache();
    if (cache.last && cache.last->options_key == options_key && text == cache.last->parsed->text())
        return cache.last->parsed;
    const std::uint64_t hash = hash_text(text);
    if (const CacheSlot* found = cache.find(text, hash, options_key)) {
        cache.last = found;
        return found->parsed;
    }
    Result<ParsedRef> parsed = parse_text(text, options, TreeReach::ThisThread);
    if (!parsed.ok()) return text_refusal(parsed);
    if (text.size() <= CACHED_TEXT_LIMIT) cache.remember(hash, options_key, parsed.value());
    return parsed;
}

constexpr ParseOptions DEFAULT_OPTIONS{};

}  // namespace

Result<ParsedRef> parse_cached(std::string_view text, const ParseOptions& options) {
    return parse_keyed(text, options, options.key());
}

Result<ParsedRef> parse_cached(std::string_view text) {
    return parse_keyed(text, DEFAULT_OPTIONS, DEFAULT_OPTIONS.key());
}

Result<ParsedRef> parse_uncached(std::string_view text, const ParseOptions& options) {
    Result<ParsedRef> parsed = parse_text(text, options, TreeReach::AnyThread);
    if (!parsed.ok()) return text_refusal(parsed);
    return parsed;
}

}  // namespace bse
