/*
 * Maps operator enums to fixed texts: any BinaryOperator to its member name, and the arithmetic,
 * bitwise and shift operators to their symbols, for which a BinaryOperator must first be narrowed
 * to its family's enum. The views point at string literals, so they stay valid for the whole run.
 */
#include "operators.h"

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
        case BinaryOperator::In: return "In";
        case BinaryOperator::NotIn: return "NotIn";
        case BinaryOperator::Is: return "Is";
        case BinaryOperator::IsNot: return "IsNot";
    }
    // No switch here has a default, so compilers can warn when a new enumerator lacks a case.
    return "";
}

std::string_view operator_symbol(ArithmeticOperator op) {
    switch (op) {
        case ArithmeticOperator::Add: return "+";
        case ArithmeticOperator::Sub: return "-";
        case ArithmeticOperator::Mul: return "*";
        case ArithmeticOperator::Div: return "/";
        case ArithmeticOperator::FloorDiv: return "//";
        case ArithmeticOperator::Mod: return "%";
        case ArithmeticOperator::Pow: return "**";
    }
    return "";
}

std::string_view operator_symbol(BitwiseOperator op) {
    switch (op) {
        case BitwiseOperator::BitAnd: return "&";
        case BitwiseOperator::BitOr: return "|";
        case BitwiseOperator::BitXor: return "^";
    }
    // Reached by a value outside the family: bitwise_of(BinaryOperator::LShift) gives 10 - 7 = 3,
    // which matches no case.
    return "";
}

// For example, shift_of turns RShift (11) into 11 - 10 = 1, written ">>".
std::string_view operator_symbol(ShiftOperator op) {
    switch (op) {
        case ShiftOperator::LShift: return "<<";
        case ShiftOperator::RShift: return ">>";
    }
    return "";
}

}  // namespace bse
