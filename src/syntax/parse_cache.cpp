#include "parse_cache.h"

#include <algorithm>
#include <atomic>
#include <vector>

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

    // A thread that ends gives back what its trees held, as an emptying does.
    ~ThreadCache() {
        empty(parsed_long_text ? 0 : RETURN_AT_THREAD_END_BYTES);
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
        if (count >= PARSE_CACHE_LIMIT || held_bytes + bytes > thread_byte_share()) empty();
        if (bytes > thread_byte_share() || !reserve_process_bytes(bytes)) return;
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

// A text of 4 GiB or more could need handles beyond 32 bits; its tokens
// alone would take well over a hundred gigabytes.
[[gnu::cold]] EvalError too_long_to_parse() {
    return EvalError::with_message(ErrorKind::IterableTooLong, "Sorry, I will not evaluate something that long.");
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
    scratch.tree.clear();
    if (text.size() > SCRATCH_TEXT_LIMIT) scratch.tree.reserve(scratch.tokens.size());
    return parse(scratch.tokens, text, scratch.tree, options);
}

// Every refusal of the front end holds for the text whatever the names.
[[gnu::cold, gnu::noinline]] Result<ParsedRef> text_refusal(Result<ParsedRef>& failed) {
    EvalError error = failed.take_error();
    error.phase = ErrorPhase::Text;
    return error;
}

Result<ParsedRef> parse_text(std::string_view text, const ParseOptions& options) {
    if (is_blank(text)) return EvalError::invalid("Sorry, cannot evaluate empty string");
    if (text.size() >= MAX_ARENA_TEXT_BYTES) return too_long_to_parse();
    ParseScratch& scratch = this_thread_scratch();
    Result<ExprRef> root = parse_into(text, options, scratch);
    ExprArena kept = root.ok() ? ExprArena(scratch.tree, text) : ExprArena();
    if (text.size() > SCRATCH_TEXT_LIMIT) {
        scratch = ParseScratch();
        parsed_long_text = true;
    }
    if (!root.ok()) return root.take_error();
    return ParsedRef(new ParsedExpr(std::move(kept), root.value()));
}

}  // namespace

std::uint64_t ParsedExpr::next_serial() {
    static std::atomic<std::uint64_t> issued{0};
    return issued.fetch_add(1, std::memory_order_relaxed);
}

std::size_t ParsedExpr::held_bytes() const {
    return heap_block_bytes(sizeof(ParsedExpr)) + heap_block_bytes(arena_.name_count() * sizeof(std::uint32_t)) +
           arena_.held_bytes();
}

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
    Result<ParsedRef> parsed = parse_text(text, options);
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
    Result<ParsedRef> parsed = parse_text(text, options);
    if (!parsed.ok()) return text_refusal(parsed);
    return parsed;
}

}  // namespace bse
