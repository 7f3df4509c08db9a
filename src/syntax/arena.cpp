/*
 * Collects the nodes of an expression in growing lists, then packs them into one block supplied by
 * the caller and read in place. ExprBuilder refers to children, texts and constants by offset or
 * index rather than by pointer, so its lists may move while they grow and the references still
 * hold after the copy. The block is sized by block_bytes and laid out by the ExprArena constructor
 * from the same Sizes, so the builder must not change between the two. Int128 and BigInt constants
 * stay outside the block, in a list of the arena's own.
 */
#include "arena.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "../core/internal_fault.h"
#include "held_bytes.h"

namespace bse {

namespace {

// Only BigInt constants own heap memory: their GMP record and its limbs.
std::size_t constant_heap_bytes(const Value& constant) {
    if (!constant.is(ValueKind::BigInt)) return 0;
    // GMP's count of allocated limbs, which can exceed the number in use; _mp_size would not do,
    // as its sign carries the sign of the number.
    const std::size_t limbs = static_cast<std::size_t>(constant.as_big().get()->_mp_alloc);
    return heap_block_bytes(sizeof(BigInteger)) + heap_block_bytes(limbs * sizeof(mp_limb_t));
}

}  // namespace

// Every list and the name count start over together, because the offsets stored in new nodes count
// from the start of these lists.
void ExprBuilder::start(std::string_view source) {
    source_ = source;
    nodes_.clear();
    positions_.clear();
    children_.clear();
    texts_.clear();
    constants_.clear();
    name_count_ = 0;
}

// The block holds the nodes, the children, the source, the decoded texts,
// then the positions: each part up to the texts starts aligned for its type
// because the one before it has a size that is a multiple of that
// alignment; the positions start at the next multiple of theirs.
static_assert(sizeof(Expr) % alignof(ExprRef) == 0);

// Rounds up to a multiple of the alignment: with an alignment of 4, offset 13 gives 16, and 16
// stays 16.
static std::size_t aligned_for_positions(std::size_t offset) {
    constexpr std::size_t ALIGNMENT = alignof(std::uint32_t);
    return (offset + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
}

// memcpy with a null source is undefined even for no bytes, and an empty
// list (no children, no texts) gives a null data().
static void copy_bytes(std::byte* to, const void* from, std::size_t bytes) {
    if (bytes != 0) std::memcpy(to, from, bytes);
}

std::size_t ExprBuilder::Sizes::positions_at() const {
    return aligned_for_positions(node_bytes + child_bytes + source_bytes + text_bytes);
}

ExprBuilder::Sizes ExprBuilder::sizes() const {
    return {nodes_.size() * sizeof(Expr), children_.size() * sizeof(ExprRef), source_.size(), texts_.size(),
            positions_.size() * sizeof(std::uint32_t)};
}

std::size_t ExprArena::block_bytes(const ExprBuilder& built) {
    const ExprBuilder::Sizes sizes = built.sizes();
    return sizes.positions_at() + sizes.position_bytes;
}

// The block must hold at least block_bytes(built) bytes and be aligned for Expr, since its start
// is read as the node array.
ExprArena::ExprArena(const ExprBuilder& built, std::byte* block)
    : node_count_(built.nodes_.size()), name_count_(built.name_count_), source_size_(built.source_.size()) {
    const ExprBuilder::Sizes sizes = built.sizes();
    std::byte* const start = block;
    std::byte* const children = start + sizes.node_bytes;
    std::byte* const texts = children + sizes.child_bytes;
    std::byte* const positions = start + sizes.positions_at();
    copy_bytes(start, built.nodes_.data(), sizes.node_bytes);
    copy_bytes(children, built.children_.data(), sizes.child_bytes);
    copy_bytes(texts, built.source_.data(), sizes.source_bytes);
    // The decoded texts follow the source without a gap, so a single offset from texts_ reaches
    // either.
    copy_bytes(texts + sizes.source_bytes, built.texts_.data(), sizes.text_bytes);
    copy_bytes(positions, built.positions_.data(), sizes.position_bytes);
    nodes_ = reinterpret_cast<const Expr*>(start);
    children_ = reinterpret_cast<const ExprRef*>(children);
    texts_ = reinterpret_cast<const char*>(texts);
    positions_ = reinterpret_cast<const std::uint32_t*>(positions);
    constants_.reserve(built.constants_.size());
    // Cloned in order: literal nodes hold indexes into this list, and the builder is const and
    // keeps its own values.
    for (const Value& constant : built.constants_) constants_.push_back(clone(constant));
}

ExprRef ExprBuilder::add_children(std::span<const ExprRef> refs) {
    const auto offset = static_cast<ExprRef>(children_.size());
    // One by one: most nodes have two or three items, for which a range
    // insertion's copy call costs more than the items.
    for (const ExprRef ref : refs) children_.push_back(ref);
    return offset;
}

ExprRef ExprBuilder::add_with_items(std::uint32_t at, ExprKind kind, std::uint8_t op, std::span<const ExprRef> items,
                                    ExprRef third) {
    const ExprRef offset = add_children(items);
    return add_node(at, kind, op, offset, static_cast<ExprRef>(items.size()), third);
}

// Takes key, value, key, value and stores the keys first, then the values: k0 v0 k1 v1 becomes k0
// k1 v0 v1 with a count of 2, so value i lies at offset + count + i.
ExprRef ExprBuilder::add_dict(std::uint32_t at, std::span<const ExprRef> pairs) {
    assert(pairs.size() % 2 == 0);
    const auto offset = static_cast<ExprRef>(children_.size());
    for (std::size_t k = 0; k < pairs.size(); k += 2) children_.push_back(pairs[k]);
    for (std::size_t k = 1; k < pairs.size(); k += 2) children_.push_back(pairs[k]);
    return add_node(at, ExprKind::Dict, 0, offset, static_cast<ExprRef>(pairs.size() / 2));
}

ExprRef ExprBuilder::add_decoded_str(std::uint32_t at, std::string_view text) {
    assert(has_room_for(text.size()));
    // Offsets run on from the end of the source: with 10 source bytes and 3 decoded bytes already
    // held, the new text starts at 13.
    const auto offset = static_cast<ExprRef>(source_.size() + texts_.size());
    texts_.append(text);
    return add_node(at, ExprKind::Literal, static_cast<std::uint8_t>(ValueKind::Str), offset,
                    static_cast<ExprRef>(text.size()));
}

ExprRef ExprBuilder::add_constant(std::uint32_t at, Value&& value) {
    assert(value.is(ValueKind::Int128) || value.is(ValueKind::BigInt));
    const auto index = static_cast<ExprRef>(constants_.size());
    // Read before the move below, which may leave `value` with another kind.
    const auto kind = static_cast<std::uint8_t>(value.kind());
    constants_.push_back(std::move(value));
    return add_node(at, ExprKind::Literal, kind, index);
}

// Rebuilds a literal's value from its node: `op` holds the ValueKind, which decides whether the
// operands are raw bits, a flag, a text's offset and length, or an index into constants_.
Value ExprArena::other_literal(const Expr& node) const {
    const auto kind = static_cast<ValueKind>(node.op);
    switch (kind) {
        case ValueKind::Int: return Value::integer(static_cast<std::int64_t>(bits_of(node)));
        case ValueKind::Float: return Value::floating(std::bit_cast<double>(bits_of(node)));
        case ValueKind::Bool: return Value::boolean(node.left != 0);
        case ValueKind::None: return Value::none();
        case ValueKind::Str: return Value::text(text_at(node.left, node.right));
        case ValueKind::Int128:
        case ValueKind::BigInt: return clone(constants_[node.left]);
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Dict:
        case ValueKind::Set: break;
    }
    throw InternalFault("a literal is never a container");
}

// Covers the constants' list and the heap memory of its BigInts; the block itself is not counted.
std::size_t ExprArena::constants_held_bytes() const {
    std::size_t bytes = heap_bytes_of(constants_);
    for (const Value& constant : constants_) bytes += constant_heap_bytes(constant);
    return bytes;
}

void ExprArena::throw_invalid_handle() {
    throw InternalFault("ExprRef resolved against arena that did not allocate it");
}

}  // namespace bse
