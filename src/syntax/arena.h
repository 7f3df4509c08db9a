// The arena that owns the nodes of one parse, in fixed chunks that never move,
// and beside them the lists that nodes index: children, texts and the
// literals too wide for a node.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../eval/value.h"
#include "expr.h"

namespace bse {

inline constexpr std::size_t ARENA_CHUNK_SLOTS = 64;

// The longest expression text whose parse an arena can index: none of its
// lists outgrows the text, and their offsets are ExprRefs.
inline constexpr std::size_t MAX_ARENA_TEXT_BYTES = std::numeric_limits<ExprRef>::max();

class ExprArena {
public:
    // Reserves the chunk list for a parse of `token_count` tokens and creates
    // the first chunk, so that parsing starts with 64 free slots.
    explicit ExprArena(std::size_t token_count);
    ExprArena(ExprArena&&) noexcept = default;
    ExprArena& operator=(ExprArena&&) noexcept = default;

    // --- building: each returns the new node's handle ---
    ExprRef add_node(ExprKind kind, std::uint8_t op, ExprRef left, ExprRef right = 0, ExprRef third = 0);
    // BoolOp, Call, List, Tuple, Set.
    ExprRef add_with_items(ExprKind kind, std::uint8_t op, std::span<const ExprRef> items, ExprRef third = 0);
    ExprRef add_dict(std::span<const ExprRef> keys, std::span<const ExprRef> values);
    ExprRef add_literal(Value&& value);
    ExprRef add_name(std::string_view identifier);
    // Gives the spare capacity of the growing lists back once the parse is
    // done: a kept tree then holds only what it uses.
    void shrink_to_fit();

    // --- reading ---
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
    // The operands, arguments or elements of a node with items; a Dict's keys.
    std::span<const ExprRef> items(const Expr& node) const { return {children_.data() + node.left, node.right}; }
    // A Dict's values, paired with its keys by position.
    std::span<const ExprRef> values(const Expr& node) const {
        return {children_.data() + node.left + node.right, node.right};
    }
    // A new value equal to a Literal's.
    Value literal(const Expr& node) const {
        if (static_cast<ValueKind>(node.op) == ValueKind::Int) return Value::integer(static_cast<std::int64_t>(bits_of(node)));
        return other_literal(node);
    }
    // A Literal's value for one operation of the walk: a text is a view of
    // the arena's bytes, so it must not outlive the arena (clone it to keep).
    Value borrowed_literal(const Expr& node) const {
        if (static_cast<ValueKind>(node.op) == ValueKind::Str) return Value::borrowed_text(text_at(node.left, node.right));
        return literal(node);
    }
    // The identifier of a Name, or of the function of a Call.
    std::string_view identifier(const Expr& node) const {
        const Expr& name = node.kind == ExprKind::Call ? resolve(node.third) : node;
        return text_at(name.left, name.right);
    }

    // The bytes this arena holds on the heap, with the allocator's own
    // overhead of each block.
    std::size_t held_bytes() const;

private:
    using Chunk = std::array<Expr, ARENA_CHUNK_SLOTS>;

    [[noreturn]] static void throw_invalid_handle();
    static std::uint64_t bits_of(const Expr& node) { return std::uint64_t{node.right} << 32 | node.left; }
    std::string_view text_at(ExprRef offset, ExprRef size) const { return {texts_.data() + offset, size}; }
    Value other_literal(const Expr& node) const;
    ExprRef add_text(std::string_view text);
    ExprRef add_scalar(ValueKind kind, std::uint64_t bits);
    ExprRef add_children(std::span<const ExprRef> refs);

    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<ExprRef> children_;
    std::string texts_;
    std::vector<Value> constants_;
    std::size_t next_ = 0;
};

}  // namespace bse
