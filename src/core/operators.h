// The operators of the expression language: the parser writes them into
// nodes, the operators of the evaluator take them, messages name them.
//
// A node holds one BinaryOperator byte; the evaluator works on the family
// it belongs to (arithmetic, bitwise, shift, membership, identity), so that
// every switch over a family lists only that family's members.
#pragma once

#include <cstdint>
#include <string_view>

namespace bse {

enum class BinaryOperator : std::uint8_t {
    Add, Sub, Mul, Div, FloorDiv, Mod, Pow, BitAnd, BitOr, BitXor, LShift, RShift, In, NotIn, Is, IsNot,
};

enum class ArithmeticOperator : std::uint8_t { Add, Sub, Mul, Div, FloorDiv, Mod, Pow };

enum class BitwiseOperator : std::uint8_t { BitAnd, BitOr, BitXor };

enum class ShiftOperator : std::uint8_t { LShift, RShift };

enum class MembershipOperator : std::uint8_t { In, NotIn };

enum class IdentityOperator : std::uint8_t { Is, IsNot };

enum class OperatorFamily : std::uint8_t { Arithmetic, Bitwise, Shift, Membership, Identity };

enum class CompareOperator : std::uint8_t { Eq, NotEq, Lt, Gt, LtE, GtE };

enum class UnaryOperator : std::uint8_t { Neg, Pos, Invert, Not };

enum class BoolOperator : std::uint8_t { And, Or };

// The families follow one another in BinaryOperator, in the order of
// OperatorFamily, so that a family is found by comparisons of the byte (a
// lookup the walk makes on every operator); checked at each family's
// bounds below.
constexpr OperatorFamily family_of(BinaryOperator op) {
    if (op < BinaryOperator::BitAnd) return OperatorFamily::Arithmetic;
    if (op < BinaryOperator::LShift) return OperatorFamily::Bitwise;
    if (op < BinaryOperator::In) return OperatorFamily::Shift;
    if (op < BinaryOperator::Is) return OperatorFamily::Membership;
    return OperatorFamily::Identity;
}

static_assert(family_of(BinaryOperator::Add) == OperatorFamily::Arithmetic &&
              family_of(BinaryOperator::Pow) == OperatorFamily::Arithmetic &&
              family_of(BinaryOperator::BitAnd) == OperatorFamily::Bitwise &&
              family_of(BinaryOperator::BitXor) == OperatorFamily::Bitwise &&
              family_of(BinaryOperator::LShift) == OperatorFamily::Shift &&
              family_of(BinaryOperator::RShift) == OperatorFamily::Shift &&
              family_of(BinaryOperator::In) == OperatorFamily::Membership &&
              family_of(BinaryOperator::NotIn) == OperatorFamily::Membership &&
              family_of(BinaryOperator::Is) == OperatorFamily::Identity &&
              family_of(BinaryOperator::IsNot) == OperatorFamily::Identity);

// A family's members follow one another in BinaryOperator, in the family's
// own order, from the family's first member: a member converts by one
// subtraction (checked member by member below). `op` must belong to the
// family.
template <class Family>
constexpr Family member_of(BinaryOperator op, BinaryOperator first) {
    return static_cast<Family>(static_cast<std::uint8_t>(op) - static_cast<std::uint8_t>(first));
}

constexpr ArithmeticOperator arithmetic_of(BinaryOperator op) {
    return member_of<ArithmeticOperator>(op, BinaryOperator::Add);
}
constexpr BitwiseOperator bitwise_of(BinaryOperator op) { return member_of<BitwiseOperator>(op, BinaryOperator::BitAnd); }
constexpr ShiftOperator shift_of(BinaryOperator op) { return member_of<ShiftOperator>(op, BinaryOperator::LShift); }
constexpr MembershipOperator membership_of(BinaryOperator op) {
    return member_of<MembershipOperator>(op, BinaryOperator::In);
}
constexpr IdentityOperator identity_of(BinaryOperator op) { return member_of<IdentityOperator>(op, BinaryOperator::Is); }

static_assert(arithmetic_of(BinaryOperator::Add) == ArithmeticOperator::Add &&
              arithmetic_of(BinaryOperator::Sub) == ArithmeticOperator::Sub &&
              arithmetic_of(BinaryOperator::Mul) == ArithmeticOperator::Mul &&
              arithmetic_of(BinaryOperator::Div) == ArithmeticOperator::Div &&
              arithmetic_of(BinaryOperator::FloorDiv) == ArithmeticOperator::FloorDiv &&
              arithmetic_of(BinaryOperator::Mod) == ArithmeticOperator::Mod &&
              arithmetic_of(BinaryOperator::Pow) == ArithmeticOperator::Pow);
static_assert(bitwise_of(BinaryOperator::BitAnd) == BitwiseOperator::BitAnd &&
              bitwise_of(BinaryOperator::BitOr) == BitwiseOperator::BitOr &&
              bitwise_of(BinaryOperator::BitXor) == BitwiseOperator::BitXor);
static_assert(shift_of(BinaryOperator::LShift) == ShiftOperator::LShift &&
              shift_of(BinaryOperator::RShift) == ShiftOperator::RShift);
static_assert(membership_of(BinaryOperator::In) == MembershipOperator::In &&
              membership_of(BinaryOperator::NotIn) == MembershipOperator::NotIn);
static_assert(identity_of(BinaryOperator::Is) == IdentityOperator::Is &&
              identity_of(BinaryOperator::IsNot) == IdentityOperator::IsNot);

// The member name as declared ("FloorDiv"), the operator's rendering.
std::string_view binary_operator_name(BinaryOperator op);

// The operator as refusals quote it ("//").
std::string_view operator_symbol(ArithmeticOperator op);
std::string_view operator_symbol(BitwiseOperator op);
std::string_view operator_symbol(ShiftOperator op);

}  // namespace bse
