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
    const std::size_t limbs = static_cast<std::size_t>(constant.as_big().get()->_mp_alloc);
    return heap_block_bytes(sizeof(BigInteger)) + heap_block_bytes(limbs * sizeof(mp_limb_t));
}

}  // namespace

void ExprBuilder::clear() {
    nodes_.clear();
    positions_.clear();
    children_.clear();
    texts_.clear();
    constants_.clear();
    name_count_ = 0;
}

// The block holds the nodes, the children, the texts, the source, then the
// positions: each part up to the source starts aligned for its type because
// the one before it has a size that is a multiple of that alignment; the
// positions start at the next multiple of theirs.
static_assert(sizeof(Expr) % alignof(ExprRef) == 0);

static std::size_t aligned_for_positions(std::size_t offset) {
    constexpr std::size_t ALIGNMENT = alignof(std::uint32_t);
    return (offset + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
}

// memcpy with a null source is undefined even for no bytes, and an empty
// list (no children, no texts) gives a null data().
static void copy_bytes(std::byte* to, const void* from, std::size_t bytes) {
    if (bytes != 0) std::memcpy(to, from, bytes);
}

ExprArena::ExprArena(const ExprBuilder& built, std::string_view source)
    : node_count_(built.nodes_.size()), name_count_(built.name_count_), source_size_(source.size()) {
    const std::size_t node_bytes = built.nodes_.size() * sizeof(Expr);
    const std::size_t child_bytes = built.children_.size() * sizeof(ExprRef);
    const std::size_t text_bytes = built.texts_.size();
    const std::size_t position_offset = aligned_for_positions(node_bytes + child_bytes + text_bytes + source.size());
    const std::size_t position_bytes = built.positions_.size() * sizeof(std::uint32_t);
    block_bytes_ = position_offset + position_bytes;
    block_ = make_block(block_bytes_);
    std::byte* const start = block_.get();
    copy_bytes(start, built.nodes_.data(), node_bytes);
    copy_bytes(start + node_bytes, built.children_.data(), child_bytes);
    copy_bytes(start + node_bytes + child_bytes, built.texts_.data(), text_bytes);
    nodes_ = reinterpret_cast<const Expr*>(start);
    children_ = reinterpret_cast<const ExprRef*>(start + node_bytes);
    texts_ = reinterpret_cast<const char*>(start + node_bytes + child_bytes);
    copy_bytes(start + node_bytes + child_bytes + text_bytes, source.data(), source.size());
    source_ = texts_ + text_bytes;
    copy_bytes(start + position_offset, built.positions_.data(), position_bytes);
    positions_ = reinterpret_cast<const std::uint32_t*>(start + position_offset);
    constants_.reserve(built.constants_.size());
    for (const Value& constant : built.constants_) constants_.push_back(clone(constant));
}

ExprRef ExprBuilder::add_node(std::uint32_t at, ExprKind kind, std::uint8_t op, ExprRef left, ExprRef right,
                              ExprRef third) {
    const std::size_t index = nodes_.size();
    assert(index < MAX_ARENA_TEXT_BYTES && "the front end refuses texts that could need more handles");
    nodes_.push_back(Expr{kind, op, left, right, third});
    positions_.push_back(at);
    return static_cast<ExprRef>(index);
}

ExprRef ExprBuilder::add_children(std::span<const ExprRef> refs) {
    const auto offset = static_cast<ExprRef>(children_.size());
    children_.insert(children_.end(), refs.begin(), refs.end());
    return offset;
}

ExprRef ExprBuilder::add_with_items(std::uint32_t at, ExprKind kind, std::uint8_t op, std::span<const ExprRef> items,
                                    ExprRef third) {
    const ExprRef offset = add_children(items);
    return add_node(at, kind, op, offset, static_cast<ExprRef>(items.size()), third);
}

ExprRef ExprBuilder::add_dict(std::uint32_t at, std::span<const ExprRef> pairs) {
    assert(pairs.size() % 2 == 0);
    const auto offset = static_cast<ExprRef>(children_.size());
    for (std::size_t k = 0; k < pairs.size(); k += 2) children_.push_back(pairs[k]);
    for (std::size_t k = 1; k < pairs.size(); k += 2) children_.push_back(pairs[k]);
    return add_node(at, ExprKind::Dict, 0, offset, static_cast<ExprRef>(pairs.size() / 2));
}

ExprRef ExprBuilder::add_text(std::string_view text) {
    const auto offset = static_cast<ExprRef>(texts_.size());
    texts_.append(text);
    return offset;
}

ExprRef ExprBuilder::add_name(std::uint32_t at, std::string_view identifier) {
    const ExprRef offset = add_text(identifier);
    return add_node(at, ExprKind::Name, 0, offset, static_cast<ExprRef>(identifier.size()), name_count_++);
}

ExprRef ExprBuilder::add_scalar(std::uint32_t at, ValueKind kind, std::uint64_t bits) {
    return add_node(at, ExprKind::Literal, static_cast<std::uint8_t>(kind), static_cast<ExprRef>(bits),
                    static_cast<ExprRef>(bits >> 32));
}

ExprRef ExprBuilder::add_str(std::uint32_t at, std::string_view text) {
    const ExprRef offset = add_text(text);
    return add_node(at, ExprKind::Literal, static_cast<std::uint8_t>(ValueKind::Str), offset,
                    static_cast<ExprRef>(text.size()));
}

ExprRef ExprBuilder::add_constant(std::uint32_t at, Value&& value) {
    assert(value.is(ValueKind::Int128) || value.is(ValueKind::BigInt));
    const auto index = static_cast<ExprRef>(constants_.size());
    const auto kind = static_cast<std::uint8_t>(value.kind());
    constants_.push_back(std::move(value));
    return add_node(at, ExprKind::Literal, kind, index);
}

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

std::size_t ExprArena::held_bytes() const {
    std::size_t bytes = heap_block_bytes(block_bytes_) + heap_bytes_of(constants_);
    for (const Value& constant : constants_) bytes += constant_heap_bytes(constant);
    return bytes;
}

void ExprArena::throw_invalid_handle() {
    throw InternalFault("ExprRef resolved against arena that did not allocate it");
}

}  // namespace bse
