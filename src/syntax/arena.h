// The arena that owns the nodes of one parse, in fixed chunks that never move.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "expr.h"

namespace bse {

inline constexpr std::size_t ARENA_CHUNK_SLOTS = 64;

class ExprArena {
public:
    // Reserves the chunk list for a parse of `token_count` tokens and creates
    // the first chunk, so that parsing starts with 64 free slots.
    explicit ExprArena(std::size_t token_count);
    ExprArena(ExprArena&&) noexcept = default;
    ExprArena& operator=(ExprArena&&) noexcept = default;

    ExprRef alloc(Expr&& node);

    // The node of a handle this arena issued. An invalid handle is a
    // programming error, never a user error: it throws InternalFault, which
    // the module boundary reports as a Python exception.
    const Expr& resolve(ExprRef ref) const {
        const std::size_t chunk = ref / ARENA_CHUNK_SLOTS;
        if (chunk >= chunks_.size()) [[unlikely]] throw_invalid_handle();
        const Expr& node = (*chunks_[chunk])[ref % ARENA_CHUNK_SLOTS];
        if (node.kind == ExprKind::Vacant) [[unlikely]] throw_invalid_handle();
        return node;
    }

private:
    [[noreturn]] static void throw_invalid_handle();

    using Chunk = std::array<Expr, ARENA_CHUNK_SLOTS>;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::size_t next_ = 0;
};

}  // namespace bse
