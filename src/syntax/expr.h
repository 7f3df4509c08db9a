// Nodes of a parsed expression. Nodes refer to each other by ExprRef handles
// into their arena, never by pointers; children are allocated before parents.
#pragma once

#include <cstdint>

#include "../core/operators.h"

namespace bse {

// 32 bits: an arena holds no more nodes or child entries than its
// expression text has bytes, and the front end refuses texts of 4 GiB (and
// the rare text whose decoded literals take its texts' offsets past 32 bits).
using ExprRef = std::uint32_t;

enum class ExprKind : std::uint8_t {
    Literal, Name, BinOp, UnaryOp, BoolOp, Compare, IfExp, Call, List, Tuple, Dict, Set, CompareChain, Subscript,
    Slice,
    Vacant,  // the kind of a node never filled in; never the kind of a resolved node
};

// One node: 16 bytes, copied as plain words. Children, texts and the
// literals that do not fit in a node live in lists of the arena, which
// reads them (ExprArena::items, values, literal, identifier). The fields
// by kind:
//   Literal  op = the ValueKind; Int, Float, Bool and None keep their
//            64 bits in left (low half) and right (high half); Str is
//            right bytes at offset left of the arena's texts; Int128 and
//            BigInt are entry left of the arena's constants
//   Name     the identifier: right bytes at offset left of the texts;
//            third = its ordinal among the tree's Name nodes, the index of
//            its lookup hint (ParsedExpr::name_hint)
//   BinOp    op = BinaryOperator; left, right
//   UnaryOp  op = UnaryOperator; left = operand
//   BoolOp   op = BoolOperator; items = operands (two or more, in order)
//   Compare  op = CompareOperator; left, right
//   IfExp    left = test, right = body, third = orelse
//   Call     op = the built-in's index (see builtins.h) or NOT_A_BUILTIN;
//            third = a Name node holding the function's identifier;
//            items = arguments
//   List, Tuple, Set   items = elements
//   CompareChain  items = its comparisons in order (two or more: Compare
//            nodes, and BinOp nodes of in, not in, is, is not), each one's
//            left the same node as the previous one's right
//   Subscript  left = the object, right = the index or a Slice node
//   Slice    left, right, third = lower, upper, step (a None literal
//            for a part left out); only ever a Subscript's right
//   Dict     items = keys, values = values (paired by position)
// The kinds with items keep them as `right` handles at offset `left` of the
// arena's child list (a Dict: its keys, then as many values).
struct Expr {
    ExprKind kind = ExprKind::Vacant;
    std::uint8_t op = 0;
    ExprRef left = 0;
    ExprRef right = 0;
    ExprRef third = 0;

    BinaryOperator binary_op() const { return static_cast<BinaryOperator>(op); }
    CompareOperator compare_op() const { return static_cast<CompareOperator>(op); }
    UnaryOperator unary_op() const { return static_cast<UnaryOperator>(op); }
    BoolOperator bool_op() const { return static_cast<BoolOperator>(op); }
};

static_assert(sizeof(Expr) == 16, "a node must stay four words");

}  // namespace bse
