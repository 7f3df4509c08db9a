#include "operators.h"

#include "internal_fault.h"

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
    return "";
}

std::string_view operator_symbol(BinaryOperator op) {
    switch (op) {
        case BinaryOperator::Add: return "+";
        case BinaryOperator::Sub: return "-";
        case BinaryOperator::Mul: return "*";
        case BinaryOperator::Div: return "/";
        case BinaryOperator::FloorDiv: return "//";
        case BinaryOperator::Mod: return "%";
        case BinaryOperator::Pow: return "**";
        case BinaryOperator::BitAnd: return "&";
        case BinaryOperator::BitOr: return "|";
        case BinaryOperator::BitXor: return "^";
        case BinaryOperator::LShift: return "<<";
        case BinaryOperator::RShift: return ">>";
        case BinaryOperator::In:
        case BinaryOperator::NotIn:
        case BinaryOperator::Is:
        case BinaryOperator::IsNot:
            break;
    }
    throw InternalFault("an operator without a refusal message was refused");
}

}  // namespace bse
