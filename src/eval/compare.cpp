#include "compare.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "../core/integer_tiers.h"
#include "../core/stack_guard.h"
#include "member_index.h"

namespace bse {

namespace {

template <class T>
Ordering order_of(T a, T b) {
    if (a < b) return Ordering::Less;
    if (b < a) return Ordering::Greater;
    return Ordering::Equal;
}

Ordering order_of_sign(int sign) {
    if (sign < 0) return Ordering::Less;
    if (sign > 0) return Ordering::Greater;
    return Ordering::Equal;
}

// GMP takes part only when one side is a BigInt wider than 128 bits.
Ordering order_wide_integers(const Value& a, const Value& b) {
    if (b.is_small_int()) return order_of_sign(mpz_cmp_si(BigOperand(a).get(), b.small_int()));
    if (a.is_small_int()) return order_of_sign(-mpz_cmp_si(BigOperand(b).get(), a.small_int()));
    return order_of_sign(mpz_cmp(BigOperand(a).get(), BigOperand(b).get()));
}

Ordering order_integers(const Value& a, const Value& b) {
    if (a.is_small_int() && b.is_small_int()) return order_of(a.small_int(), b.small_int());
    const std::optional<int128> narrow_a = to_int128(a);
    const std::optional<int128> narrow_b = to_int128(b);
    if (narrow_a && narrow_b) return order_of(*narrow_a, *narrow_b);
    return order_wide_integers(a, b);
}

static_assert(static_cast<int>(Ordering::Less) == -static_cast<int>(Ordering::Greater) &&
                  static_cast<int>(Ordering::Equal) == 0,
              "reversed() negates an ordering");
Ordering reversed(Ordering ordering) { return Ordering(-static_cast<int>(ordering)); }

std::optional<Ordering> order_floats(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return order_of(x, y);
}

// A 128-bit integer beside a double that is not NaN, exactly: beyond the
// 128-bit range the double decides alone; within it, its integral part is an
// exact integer, and its fraction breaks a tie.
Ordering order_int128_float(int128 integer, double f) {
    constexpr double INT128_LIMIT = 0x1p127;
    if (f >= INT128_LIMIT) return Ordering::Less;
    if (f < -INT128_LIMIT) return Ordering::Greater;
    const double whole = std::trunc(f);
    const Ordering by_whole = order_of(integer, static_cast<int128>(whole));
    if (by_whole != Ordering::Equal) return by_whole;
    return order_of(0.0, f - whole);  // exact: a positive fraction puts the integer below
}

// An integer beyond 2**53 in magnitude (or of a wider variant) beside a float
// that is not NaN, as CPython's float comparison does it: exactly, never
// through the integer's nearest double.
[[gnu::noinline]] Ordering order_integer_float_exactly(const Value& integer, double f) {
    if (const std::optional<int128> narrow = to_int128(integer)) return order_int128_float(*narrow, f);
    // GMP compares with the double's exact value, infinities included.
    return order_of_sign(mpz_cmp_d(integer.as_big().get(), f));
}

// An integer then a float; nothing when the float is NaN.
std::optional<Ordering> order_integer_float(const Value& integer, double f) {
    if (std::isnan(f)) return std::nullopt;
    if (integer.is_small_int()) {
        const std::int64_t i = integer.small_int();
        if (magnitude_of<std::int64_t, std::uint64_t>(i) <= EXACT_DOUBLE_INTEGERS)
            return order_of(static_cast<double>(i), f);
    }
    return order_integer_float_exactly(integer, f);
}

// Numbers compare by exact value, as in CPython, which keeps equality
// transitive. Nothing when a NaN takes part: it is unordered and unequal.
std::optional<Ordering> order_numbers(const Value& a, const Value& b) {
    const bool float_a = a.is(ValueKind::Float);
    const bool float_b = b.is(ValueKind::Float);
    if (!float_a && !float_b) return order_integers(a, b);
    if (float_a && float_b) return order_floats(a.as_float(), b.as_float());
    if (float_b) return order_integer_float(a, b.as_float());
    const std::optional<Ordering> ordering = order_integer_float(b, a.as_float());
    if (!ordering) return std::nullopt;
    return reversed(*ordering);
}

bool numbers_equal(const Value& a, const Value& b) {
    return order_numbers(a, b) == Ordering::Equal;
}

bool sequences_equal(const Elements& a, const Elements& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), values_equal);
}

bool same_kind(const Value& a, const Value& b) { return a.kind() == b.kind(); }

// Clones of a long text share its bytes: comparing those costs nothing.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}

[[gnu::cold, gnu::noinline]] bool unequal_for_want_of_stack() {
    note_stack_shortfall();
    return false;
}

EvalError unsupported_comparison() { return EvalError::invalid("Sorry, unsupported operand types for comparison"); }

Result<Ordering> order_sequences(const Elements& a, const Elements& b) {
    if (stack_exhausted()) [[unlikely]] return too_deeply_nested();
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        Result<Ordering> element_order = compare_values(a[i], b[i]);
        if (!element_order.ok() || element_order.value() != Ordering::Equal) return element_order;
    }
    return order_of(a.size(), b.size());
}

// Two containers of one kind, a level deeper than the caller: the stack left
// is checked first.
bool containers_equal(const Value& a, const Value& b) {
    if (stack_exhausted()) [[unlikely]] return unequal_for_want_of_stack();
    if (a.is(ValueKind::Set)) return same_members(a.elements(), b.elements());
    if (a.is(ValueKind::Dict)) return same_entries(a.entries(), b.entries());
    return sequences_equal(a.elements(), b.elements());
}

bool contains_key(const Entries& entries, const Value& sought) {
    return std::any_of(entries.begin(), entries.end(), [&](const DictEntry& e) { return values_equal(e.key, sought); });
}

Result<bool> text_contains(const Value& sought, std::string_view container) {
    if (!sought.is(ValueKind::Str)) return EvalError::invalid("Sorry, 'in <string>' requires string as left operand");
    return contains_text(container, sought.as_str());
}

Result<bool> is_member(const Value& sought, const Value& container) {
    switch (container.kind()) {
        case ValueKind::Str:
            return text_contains(sought, container.as_str());
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
            return contains_member(container.elements(), sought);
        case ValueKind::Dict:
            return contains_key(container.entries(), sought);
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Int128:
        case ValueKind::BigInt:
        case ValueKind::Float:
        case ValueKind::None:
            break;
    }
    return EvalError::invalid("Sorry, argument of type is not iterable");
}

}  // namespace

// Recurses once per level of the values (containers_equal).
bool values_equal(const Value& a, const Value& b) {
    if (a.is_numeric() || b.is_numeric()) return a.is_numeric() && b.is_numeric() && numbers_equal(a, b);
    if (!same_kind(a, b)) return false;
    switch (a.kind()) {
        case ValueKind::Str:
            return same_text(a.as_str(), b.as_str());
        case ValueKind::None:
            return true;
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
        case ValueKind::Dict:
            return containers_equal(a, b);
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Int128:
        case ValueKind::BigInt:
        case ValueKind::Float:
            break;
    }
    return false;  // the numeric kinds were decided above
}

Result<Ordering> compare_values(const Value& a, const Value& b) {
    if (a.is_numeric() && b.is_numeric()) {
        const std::optional<Ordering> ordering = order_numbers(a, b);
        if (!ordering) return EvalError::invalid("Sorry, cannot compare NaN");
        return *ordering;
    }
    if (!same_kind(a, b)) return unsupported_comparison();
    switch (a.kind()) {
        case ValueKind::Str:
            return order_of_sign(a.as_str().compare(b.as_str()));
        case ValueKind::List:
        case ValueKind::Tuple:
            return order_sequences(a.elements(), b.elements());
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Int128:
        case ValueKind::BigInt:
        case ValueKind::Float:
        case ValueKind::None:
        case ValueKind::Dict:
        case ValueKind::Set:
            break;
    }
    return unsupported_comparison();
}

Result<Value> test_equality(const Value& a, const Value& b, bool negated) {
    const bool equal = values_equal(a, b);
    if (take_stack_shortfall()) [[unlikely]] return too_deeply_nested();
    return Value::boolean(equal != negated);
}

Result<Value> apply_comparison(CompareOperator op, const Value& a, const Value& b) {
    if (op == CompareOperator::Eq || op == CompareOperator::NotEq)
        return test_equality(a, b, op == CompareOperator::NotEq);
    Result<Ordering> ordering = compare_values(a, b);
    if (!ordering.ok()) return ordering.take_error();
    return Value::boolean(compare_plainly(op, static_cast<int>(ordering.value()), 0));
}

Result<Value> test_membership(const Value& sought, const Value& container, bool negated) {
    Result<bool> found = is_member(sought, container);
    if (!found.ok()) return found.take_error();
    if (take_stack_shortfall()) [[unlikely]] return too_deeply_nested();
    return Value::boolean(found.value() != negated);
}

}  // namespace bse
