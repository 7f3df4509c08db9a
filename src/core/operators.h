// The operators of the expression language: the parser writes them into
// nodes, the operators of the evaluator take them, messages name them.
#pragma once

#include <cstdint>
#include <string_view>

namespace bse {

enum class BinaryOperator : std::uint8_t {
    Add, Sub, Mul, Div, FloorDiv, Mod, Pow, BitAnd, BitOr, BitXor, LShift, RShift, In, NotIn, Is, IsNot,
};

enum class CompareOperator : std::uint8_t { Eq, NotEq, Lt, Gt, LtE, GtE };

enum class UnaryOperator : std::uint8_t { Neg, Pos, Invert, Not };

enum class BoolOperator : std::uint8_t { And, Or };

// The member name as declared ("FloorDiv"); messages show it.
std::string_view binary_operator_name(BinaryOperator op);

// The operator as refusals of arithmetic quote it ("//"); only the
// arithmetic, bitwise and shift operators have one.
std::string_view operator_symbol(BinaryOperator op);

}  // namespace bse
