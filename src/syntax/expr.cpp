/*
 * Turns a binary operator into its name, a view of a string literal, so the result needs no owner
 * and never dangles.
 */
#include "expr.h"

namespace bse {

std::string_view binary_operator_name(BinaryOperator op) {
    switch (op) {
        case BinaryOperator::Add: return "Add";
        case BinaryOperator::Sub: return "Sub";
        case BinaryOperator::Mul: return "Mul";
        case BinaryOperator::Div: return "Div";
        case BinaryOperator::FloorDiv: return "FloorDiv";
        case BinaryOperator::Mod: return "Mod";
        case BinaryOperator::Pow: return "Pow";
        case BinaryOperator::BitAnd: return "BitAnd";
        case BinaryOperator::BitOr: return "BitOr";
        case BinaryOperator::BitXor: return "BitXor";
        case BinaryOperator::LShift: return "LShift";
        case BinaryOperator::RShift: return "RShift";
        // Membership and identity tests are BinOp nodes, not Compare ones, so they are named here
        // too.
        case BinaryOperator::In: return "In";
        case BinaryOperator::NotIn: return "NotIn";
        case BinaryOperator::Is: return "Is";
        case BinaryOperator::IsNot: return "IsNot";
    }
    // Reached by a value that matches no case: Expr::binary_op casts the op byte without a range
    // check.
    return "";
}

}  // namespace bse
