#include "walk.h"

#include <array>
#include <span>

#include "arithmetic.h"
#include "bitwise.h"
#include "builtins.h"
#include "compare.h"
#include "internal_fault.h"
#include "member_index.h"
#include "stack_guard.h"
#include "work_budget.h"

namespace bse {

namespace {

// A stack that keeps its first few elements inline, so that the common short
// chains and argument lists of an evaluation allocate nothing.
template <class T, std::size_t INLINE>
class InlineStack {
public:
    void push(T item) {
        if (size_ < INLINE) {
            inline_[size_++] = item;
            return;
        }
        if (overflow_.empty()) overflow_.assign(inline_.begin(), inline_.end());
        overflow_.push_back(item);
        ++size_;
    }
    T operator[](std::size_t i) const { return size_ <= INLINE ? inline_[i] : overflow_[i]; }
    std::size_t size() const { return size_; }

private:
    std::array<T, INLINE> inline_;  // only the first size_ are ever read
    std::vector<T> overflow_;
    std::size_t size_ = 0;
};

bool is_binary_node(const Expr& node) { return node.kind == ExprKind::BinOp || node.kind == ExprKind::Compare; }

// The accumulated left text of a chain is a temporary the chain owns: it
// can grow in place.
bool is_text_concatenation(const Expr& node, const Value& left, const Value& right) {
    return node.kind == ExprKind::BinOp && node.binary_op() == BinaryOperator::Add && left.is(ValueKind::Str) &&
           right.is(ValueKind::Str);
}

Result<Value> apply_binary_operator(BinaryOperator op, const Value& left, const Value& right) {
    switch (op) {
        case BinaryOperator::Add:
        case BinaryOperator::Sub:
        case BinaryOperator::Mul:
        case BinaryOperator::Div:
        case BinaryOperator::FloorDiv:
        case BinaryOperator::Mod:
        case BinaryOperator::Pow:
            return apply_arithmetic(op, left, right);
        case BinaryOperator::BitAnd:
        case BinaryOperator::BitOr:
        case BinaryOperator::BitXor:
            return apply_bitwise(op, left, right);
        case BinaryOperator::LShift:
        case BinaryOperator::RShift:
            return apply_shift(op, left, right);
        case BinaryOperator::In:
            return test_membership(left, right, false);
        case BinaryOperator::NotIn:
            return test_membership(left, right, true);
        case BinaryOperator::Is:
            return Value::boolean(values_equal(left, right));
        case BinaryOperator::IsNot:
            return Value::boolean(!values_equal(left, right));
    }
    throw InternalFault("unknown binary operator");
}

Result<Value> apply_comparison(CompareOperator op, const Value& left, const Value& right) {
    switch (op) {
        case CompareOperator::Eq:
            return Value::boolean(values_equal(left, right));
        case CompareOperator::NotEq:
            return Value::boolean(!values_equal(left, right));
        case CompareOperator::Lt:
        case CompareOperator::Gt:
        case CompareOperator::LtE:
        case CompareOperator::GtE:
            break;
    }
    Result<Ordering> ordering = compare_values(left, right);
    if (!ordering.ok()) return ordering.take_error();
    const Ordering order = ordering.value();
    switch (op) {
        case CompareOperator::Lt:
            return Value::boolean(order == Ordering::Less);
        case CompareOperator::Gt:
            return Value::boolean(order == Ordering::Greater);
        case CompareOperator::LtE:
            return Value::boolean(order != Ordering::Greater);
        case CompareOperator::GtE:
            return Value::boolean(order != Ordering::Less);
        case CompareOperator::Eq:
        case CompareOperator::NotEq:
            break;
    }
    throw InternalFault("unknown comparison operator");
}

[[gnu::cold, gnu::noinline]] Result<Value> refuse_nesting() { return too_deeply_nested(); }

[[gnu::noinline]] Result<Value> apply_binary_node(const Expr& node, const Value& left, const Value& right) {
    if (node.kind == ExprKind::Compare) return apply_comparison(node.compare_op(), left, right);
    return apply_binary_operator(node.binary_op(), left, right);
}

class Walker {
public:
    Walker(const ExprArena& arena, const NamesTable& names, std::string_view expression)
        : arena_(arena), names_(names), expression_(expression) {}

    // Every construct but names, literals and binary chains is evaluated out
    // of line, so that the frame of this function, which recurses once per
    // level of nesting, stays small. Every level checks the stack left, with
    // room kept for the later operations on each container being built.
    [[gnu::noinline]] Result<Value> evaluate(ExprRef ref) {
        if (stack_exhausted(containers_open_ * VALUE_LEVEL_STACK_BYTES)) [[unlikely]] return refuse_nesting();
        const Expr& node = arena_.resolve(ref);
        switch (node.kind) {
            case ExprKind::Literal:
                return arena_.literal(node);
            case ExprKind::Name:
                return look_up(node);
            case ExprKind::BinOp:
            case ExprKind::Compare:
                return evaluate_binary_chain(node);
            case ExprKind::UnaryOp:
                return evaluate_unary(node);
            case ExprKind::BoolOp:
                return evaluate_bool_op(node);
            case ExprKind::IfExp:
                return evaluate_conditional(node);
            case ExprKind::Call:
                return evaluate_call(node);
            case ExprKind::List:
            case ExprKind::Tuple:
                return evaluate_sequence(node);
            case ExprKind::Dict:
                return evaluate_dict(node);
            case ExprKind::Set:
                return evaluate_set(node);
            case ExprKind::Vacant:
                break;
        }
        throw InternalFault("ExprRef resolved against arena that did not allocate it");
    }

private:
    // Operands are mostly names and literals: those are taken here, without
    // a call and a dispatch of their own.
    Result<Value> evaluate_operand(ExprRef ref) {
        const Expr& node = arena_.resolve(ref);
        if (node.kind == ExprKind::Literal) return arena_.literal(node);
        if (node.kind == ExprKind::Name) {
            if (const Value* stored = names_.find(arena_.identifier(node))) return mention(*stored, arena_.identifier(node));
        }
        return evaluate(ref);
    }

    // Built out of line: the error's texts would otherwise take room in the
    // frame of every call level.
    [[gnu::cold, gnu::noinline]] Result<Value> missing(ErrorKind kind, const Expr& node) const {
        return EvalError::missing(kind, std::string(arena_.identifier(node)), std::string(expression_));
    }

    [[gnu::noinline]] Result<Value> look_up(const Expr& node) {
        const Value* stored = names_.find(arena_.identifier(node));
        if (!stored) return missing(ErrorKind::NameNotDefined, node);
        return mention(*stored, arena_.identifier(node));
    }

    // A name's value for the walk: a big integer is charged to the work
    // budget as the copy it is; a long text is shared with earlier mentions.
    Result<Value> mention(const Value& stored, std::string_view name) const {
        if (stored.is(ValueKind::BigInt)) return charged_copy_of(stored, name);
        return names_.mention(stored);
    }

    // Binary operators and comparisons nest to the left in long chains
    // (`1 + 1 + ... + 1`): walk the left spine with a loop, so that only the
    // right operands recurse and the native stack stays flat.
    [[gnu::noinline]] Result<Value> evaluate_binary_chain(const Expr& top) {
        InlineStack<const Expr*, 8> spine;
        const Expr* node = &top;
        ExprRef leftmost;
        do {
            spine.push(node);
            leftmost = node->left;
            node = &arena_.resolve(leftmost);
        } while (is_binary_node(*node));

        Result<Value> accumulated = evaluate_operand(leftmost);
        for (std::size_t i = spine.size(); i-- > 0 && accumulated.ok();) {
            const Expr& step = *spine[i];
            Result<Value> right = evaluate_operand(step.right);
            if (!right.ok()) return right;
            if (is_text_concatenation(step, accumulated.value(), right.value())) {
                accumulated = concatenate_texts(accumulated.take(), right.value());
            } else {
                accumulated = apply_binary_node(step, accumulated.value(), right.value());
            }
        }
        return accumulated;
    }

    [[gnu::noinline]] Result<Value> evaluate_unary(const Expr& node) {
        Result<Value> operand = evaluate(node.left);
        if (!operand.ok()) return operand;
        if (node.unary_op() == UnaryOperator::Not) return Value::boolean(!is_truthy(operand.value()));
        return apply_unary(node.unary_op(), operand.take());
    }

    // The result is the deciding operand itself, never converted to Bool.
    [[gnu::noinline]] Result<Value> evaluate_bool_op(const Expr& node) {
        const bool stop_when = node.bool_op() == BoolOperator::Or;
        const std::span<const ExprRef> operands = arena_.items(node);
        const std::size_t last = operands.size() - 1;
        for (std::size_t i = 0; i < last; ++i) {
            Result<Value> operand = evaluate(operands[i]);
            if (!operand.ok() || is_truthy(operand.value()) == stop_when) return operand;
        }
        return evaluate(operands[last]);
    }

    [[gnu::noinline]] Result<Value> evaluate_conditional(const Expr& node) {
        Result<Value> test = evaluate(node.left);
        if (!test.ok()) return test;
        return evaluate(is_truthy(test.value()) ? node.right : node.third);
    }

    // Arguments come first, so an error in one wins over an unknown function.
    [[gnu::noinline]] Result<Value> evaluate_call(const Expr& node) {
        static constexpr std::size_t INLINE_ARGUMENTS = 4;
        std::array<Value, INLINE_ARGUMENTS> inline_arguments;
        Elements spilled;
        const std::size_t count = arena_.items(node).size();
        Value* arguments = inline_arguments.data();
        if (count > INLINE_ARGUMENTS) {
            spilled.resize(count);
            arguments = spilled.data();
        }
        for (std::size_t i = 0; i < count; ++i) {
            Result<Value> argument = evaluate(arena_.items(node)[i]);
            if (!argument.ok()) return argument;
            arguments[i] = argument.take();
        }
        if (node.op == NOT_A_BUILTIN)
            return missing(ErrorKind::FunctionNotDefined, node);
        return run_builtin(static_cast<Builtin>(node.op), std::span<Value>(arguments, count));
    }

    // The elements are evaluated into place, in a loop lean enough to keep
    // the frame that every level of a nested display stacks up small.
    Result<Elements> evaluate_all(std::span<const ExprRef> refs) {
        Elements values(refs.size());
        for (std::size_t i = 0; i < refs.size(); ++i) {
            Result<Value> value = evaluate(refs[i]);
            if (!value.ok()) [[unlikely]] return value.pass_on<Elements>();
            values[i] = value.take();
        }
        return values;
    }

    [[gnu::noinline]] Result<Value> evaluate_sequence(const Expr& node) {
        const NestingLevel level(containers_open_);
        Result<Elements> elements = evaluate_all(arena_.items(node));
        if (!elements.ok()) return elements.pass_on<Value>();
        if (node.kind == ExprKind::List) return Value::list(elements.take());
        return Value::tuple(elements.take());
    }

    // A repeated key (by value equality) keeps its first place and key and
    // takes the later value.
    [[gnu::noinline]] Result<Value> evaluate_dict(const Expr& node) {
        const NestingLevel level(containers_open_);
        const std::size_t count = arena_.items(node).size();
        DictBuilder entries(count);
        for (std::size_t i = 0; i < count; ++i) {
            Result<Value> key = evaluate(arena_.items(node)[i]);
            if (!key.ok()) return key;
            Result<Value> value = evaluate(arena_.values(node)[i]);
            if (!value.ok()) return value;
            entries.add(key.take(), value.take());
        }
        return entries.finish();
    }

    [[gnu::noinline]] Result<Value> evaluate_set(const Expr& node) {
        const NestingLevel level(containers_open_);
        const std::span<const ExprRef> refs = arena_.items(node);
        SetBuilder members(refs.size());
        for (ExprRef ref : refs) {
            Result<Value> member = evaluate(ref);
            if (!member.ok()) return member;
            members.add(member.take());
        }
        return members.finish();
    }

    const ExprArena& arena_;
    const NamesTable& names_;
    std::string_view expression_;
    // Displays being evaluated around the current node: an upper bound on
    // the nesting of any container the walk is building.
    std::size_t containers_open_ = 0;
};

}  // namespace

Result<Value> evaluate(const ExprArena& arena, ExprRef root, const NamesTable& names, std::string_view expression) {
    const WorkBudgetScope budget;
    return Walker(arena, names, expression).evaluate(root);
}

Result<bool> evaluate_each(const ExprArena& arena, std::span<const ExprRef> refs, Value* values,
                           const NamesTable& names, std::string_view expression) {
    const WorkBudgetScope budget;
    Walker walker(arena, names, expression);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        Result<Value> value = walker.evaluate(refs[i]);
        if (!value.ok()) return value.pass_on<bool>();
        values[i] = value.take();
    }
    return true;
}

}  // namespace bse
