// Nodes of a parsed expression. Nodes refer to each other by ExprRef handles
// into their arena, never by pointers; children are allocated before parents.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "../eval/value.h"

namespace bse {

using ExprRef = std::uint64_t;

enum class ExprKind : std::uint8_t {
    Literal, Name, BinOp, UnaryOp, BoolOp, Compare, IfExp, Call, List, Tuple, Dict, Set,
    Vacant,  // marks an empty arena slot; never the kind of a resolved node
};

enum class BinaryOperator : std::uint8_t {
    Add, Sub, Mul, Div, FloorDiv, Mod, Pow, BitAnd, BitOr, BitXor, LShift, RShift, In, NotIn, Is, IsNot,
};

enum class CompareOperator : std::uint8_t { Eq, NotEq, Lt, Gt, LtE, GtE };

enum class UnaryOperator : std::uint8_t { Neg, Pos, Invert, Not };

enum class BoolOperator : std::uint8_t { And, Or };

// The member name as declared ("FloorDiv"); messages show it.
std::string_view binary_operator_name(BinaryOperator op);

// One node. Which fields mean what depends on the kind:
//   Literal  value
//   Name     value = the identifier (Str)
//   BinOp    op = BinaryOperator; left, right
//   UnaryOp  op = UnaryOperator; left = operand
//   BoolOp   op = BoolOperator; items = operands (two or more, in order)
//   Compare  op = CompareOperator; left, right
//   IfExp    left = test, right = body, third = orelse
//   Call     value = the function's identifier (Str); op = the built-in's
//            index (see builtins.h) or NOT_A_BUILTIN; items = arguments
//   List, Tuple, Set   items = elements
//   Dict     items = keys, values = values (paired by position)
struct Expr {
    ExprKind kind = ExprKind::Vacant;
    std::uint8_t op = 0;
    ExprRef left = 0;
    ExprRef right = 0;
    ExprRef third = 0;
    Value value;
    std::vector<ExprRef> items;
    std::vector<ExprRef> values;

    BinaryOperator binary_op() const { return static_cast<BinaryOperator>(op); }
    CompareOperator compare_op() const { return static_cast<CompareOperator>(op); }
    UnaryOperator unary_op() const { return static_cast<UnaryOperator>(op); }
    BoolOperator bool_op() const { return static_cast<BoolOperator>(op); }
    std::string_view identifier() const { return value.as_str(); }
};

}  // namespace bse
