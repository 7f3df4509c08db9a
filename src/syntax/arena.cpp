#include "arena.h"

#include <utility>

#include "../eval/internal_fault.h"

namespace bse {

namespace {

// One chunk entry per 128 tokens, plus one: a parse never allocates more
// nodes than it has tokens, and typical trees hold about one node per two.
std::size_t chunk_estimate(std::size_t token_count) {
    return ((token_count / 2) + 4) / ARENA_CHUNK_SLOTS + 1;
}

}  // namespace

ExprArena::ExprArena(std::size_t token_count) {
    chunks_.reserve(chunk_estimate(token_count));
    chunks_.push_back(std::make_unique_for_overwrite<Chunk>());
}

ExprRef ExprArena::alloc(Expr&& node) {
    const std::size_t index = next_;
    const std::size_t chunk = index / ARENA_CHUNK_SLOTS;
    if (chunk == chunks_.size()) chunks_.push_back(std::make_unique_for_overwrite<Chunk>());
    // Move assignment destroys whatever the slot held, so the store cannot
    // leak even if a slot were ever reused.
    (*chunks_[chunk])[index % ARENA_CHUNK_SLOTS] = std::move(node);
    ++next_;
    return index;
}

void ExprArena::throw_invalid_handle() {
    throw InternalFault("ExprRef resolved against arena that did not allocate it");
}

}  // namespace bse
