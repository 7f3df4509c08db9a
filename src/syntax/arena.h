// The arena that owns the nodes of one parse and beside them the lists that
// nodes index: children, texts and the literals too wide for a node.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../core/large_blocks.h"
#include "../core/value.h"
#include "expr.h"

namespace bse {

// The longest expression text whose parse an arena can index: neither its
// nodes nor its children outgrow the text, and their offsets are ExprRefs
// (its texts, the source and then the decoded literals, may: see
// ExprBuilder::has_room_for).
inline constexpr std::size_t MAX_ARENA_TEXT_BYTES = std::numeric_limits<ExprRef>::max();

// The lists of a parse as it is built, in a per-thread scratch builder whose
// lists keep their capacity from one parse to the next. The texts of names
// and of string literals without escapes are views of the expression text,
// which the tree keeps; only a decoded literal's text is copied.
class ExprBuilder {
public:
    // Empties the lists for the parse of `source`, keeping their capacity.
    void start(std::string_view source);
    // Room for about this many nodes and as many children.
    void reserve(std::size_t nodes) {
        nodes_.reserve(nodes);
        positions_.reserve(nodes);
        children_.reserve(nodes);
    }

    // --- each returns the new node's handle; `at` is the byte offset in the
    // expression text of the token that makes the node, kept beside the
    // nodes for the positions of errors. The ones made for every few tokens
    // are inline, in the parser's own code. ---
    ExprRef add_node(std::uint32_t at, ExprKind kind, std::uint8_t op, ExprRef left, ExprRef right = 0,
                     ExprRef third = 0) {
        const std::size_t index = nodes_.size();
        assert(index < MAX_ARENA_TEXT_BYTES && "the front end refuses texts that could need more handles");
        nodes_.push_back(Expr{kind, op, left, right, third});
        positions_.push_back(at);
        return static_cast<ExprRef>(index);
    }
    // BoolOp, Call, List, Tuple, Set, CompareChain.
    ExprRef add_with_items(std::uint32_t at, ExprKind kind, std::uint8_t op, std::span<const ExprRef> items,
                           ExprRef third = 0);
    // From its pairs, key then value.
    ExprRef add_dict(std::uint32_t at, std::span<const ExprRef> pairs);
    // Int, Float, Bool and None literals, from their 64 bits.
    ExprRef add_scalar(std::uint32_t at, ValueKind kind, std::uint64_t bits) {
        return add_node(at, ExprKind::Literal, static_cast<std::uint8_t>(kind), static_cast<ExprRef>(bits),
                        static_cast<ExprRef>(bits >> 32));
    }
    // A Str literal whose text is a view of the source (no escapes).
    ExprRef add_str(std::uint32_t at, std::string_view text) {
        return add_node(at, ExprKind::Literal, static_cast<std::uint8_t>(ValueKind::Str), source_offset(text),
                        static_cast<ExprRef>(text.size()));
    }
    // A Str literal of a decoded text, copied; see has_room_for.
    ExprRef add_decoded_str(std::uint32_t at, std::string_view text);
    // Whether a decoded text of this many bytes still has offsets: they run
    // on after the source's, so a text over 2 GiB could need more than 32
    // bits.
    bool has_room_for(std::size_t text_bytes) const {
        return source_.size() + texts_.size() + text_bytes <= std::numeric_limits<ExprRef>::max();
    }
    // Int128 and BigInt literals.
    ExprRef add_constant(std::uint32_t at, Value&& value);
    // `identifier` is a view of the source.
    ExprRef add_name(std::uint32_t at, std::string_view identifier) {
        return add_node(at, ExprKind::Name, 0, source_offset(identifier), static_cast<ExprRef>(identifier.size()),
                        name_count_++);
    }
    // The right operand of a node already added.
    ExprRef right_of(ExprRef node) const { return nodes_[node].right; }
    std::uint32_t position_of(ExprRef node) const { return positions_[node]; }
    // The Name nodes added so far.
    std::size_t name_count() const { return name_count_; }

private:
    friend class ExprArena;
    // The bytes of the parts a tree keeps, for the layout of its block.
    struct Sizes {
        std::size_t node_bytes;
        std::size_t child_bytes;
        std::size_t source_bytes;
        std::size_t text_bytes;
        std::size_t position_bytes;
        // Where the positions start: after the other parts, aligned for them.
        std::size_t positions_at() const;
    };
    Sizes sizes() const;
    // The offset of a view of the source among the tree's texts.
    ExprRef source_offset(std::string_view view) const {
        assert(std::less_equal<>()(source_.data(), view.data()) &&
               std::less_equal<>()(view.data() + view.size(), source_.data() + source_.size()));
        return static_cast<ExprRef>(view.data() - source_.data());
    }
    ExprRef add_children(std::span<const ExprRef> refs);

    std::string_view source_;
    LargeBlockVector<Expr> nodes_;
    LargeBlockVector<std::uint32_t> positions_;  // by node
    LargeBlockVector<ExprRef> children_;
    std::string texts_;  // the decoded ones, whose offsets follow the source's
    std::vector<Value> constants_;
    ExprRef name_count_ = 0;
};

// The tree kept: the nodes and children of a builder, the expression text
// it was parsed from followed by the decoded texts, and the nodes' positions
// in the expression text, copied into a block of exactly their size that
// its owner provides (the parse cache's tree, which makes one allocation per
// tree, and frees one when the cache is emptied), and the wide literals
// beside them. The positions come last, after everything an evaluation
// reads: only the paths that report an error look at them.
class ExprArena {
public:
    // The bytes the block of the tree `built` holds takes.
    static std::size_t block_bytes(const ExprBuilder& built);
    // Lays the tree out in `block`, of block_bytes(built) bytes and aligned
    // for an Expr, which must outlive the arena.
    ExprArena(const ExprBuilder& built, std::byte* block);
    ExprArena(ExprArena&&) noexcept = default;
    ExprArena& operator=(ExprArena&&) noexcept = default;

    // The node of a handle this arena issued. An invalid handle is a
    // programming error, never a user error: it throws InternalFault, which
    // the module boundary reports as a Python exception.
    const Expr& resolve(ExprRef ref) const {
        if (ref >= node_count_) [[unlikely]] throw_invalid_handle();
        return nodes_[ref];
    }
    // The operands, arguments or elements of a node with items; a Dict's keys.
    std::span<const ExprRef> items(const Expr& node) const { return {children_ + node.left, node.right}; }
    // A Dict's values, paired with its keys by position.
    std::span<const ExprRef> values(const Expr& node) const { return {children_ + node.left + node.right, node.right}; }
    // A new value equal to a Literal's; the numbers of a node's own bits
    // inline.
    Value literal(const Expr& node) const {
        const auto kind = static_cast<ValueKind>(node.op);
        if (kind == ValueKind::Int) return Value::integer(static_cast<std::int64_t>(bits_of(node)));
        if (kind == ValueKind::Float) return Value::floating(std::bit_cast<double>(bits_of(node)));
        return other_literal(node);
    }
    // The text of a Str Literal, viewed in place.
    std::string_view literal_text(const Expr& node) const { return text_at(node.left, node.right); }
    // A Literal's value for one operation of the walk: a text is a view of
    // the arena's bytes, so it must not outlive the arena (clone it to keep).
    Value borrowed_literal(const Expr& node) const {
        if (static_cast<ValueKind>(node.op) == ValueKind::Str) return Value::borrowed_text(literal_text(node));
        return literal(node);
    }
    // The identifier of a Name, or of the function of a Call.
    std::string_view identifier(const Expr& node) const {
        const Expr& name = node.kind == ExprKind::Call ? resolve(node.third) : node;
        return text_at(name.left, name.right);
    }

    // How many nodes the tree has; their handles run below it.
    std::size_t node_count() const { return node_count_; }
    // How many Name nodes the tree has; their ordinals run below it.
    std::size_t name_count() const { return name_count_; }

    // The byte offset in the expression text of the token that made `node`
    // (its operator, name, literal or opening bracket), a node of this arena.
    std::uint32_t position(const Expr& node) const { return positions_[&node - nodes_]; }

    // The expression text the tree was parsed from.
    std::string_view source() const { return {texts_, source_size_}; }

    // The heap bytes its wide literals hold beside the block, with the
    // allocator's own overhead of each heap block.
    std::size_t constants_held_bytes() const;

private:
    [[noreturn]] static void throw_invalid_handle();
    static std::uint64_t bits_of(const Expr& node) { return std::uint64_t{node.right} << 32 | node.left; }
    std::string_view text_at(ExprRef offset, ExprRef size) const { return {texts_ + offset, size}; }
    Value other_literal(const Expr& node) const;

    const Expr* nodes_ = nullptr;
    const std::uint32_t* positions_ = nullptr;
    std::size_t node_count_ = 0;
    std::size_t name_count_ = 0;
    const ExprRef* children_ = nullptr;
    const char* texts_ = nullptr;  // the source, then the decoded texts
    std::size_t source_size_ = 0;
    std::vector<Value> constants_;
};

}  // namespace bse
