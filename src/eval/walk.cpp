#include "walk.h"

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "../core/internal_fault.h"
#include "../core/stack_guard.h"
#include "../syntax/parse_cache.h"
#include "arithmetic.h"
#include "bitwise.h"
#include "builtins.h"
#include "compare.h"
#include "member_index.h"
#include "subscript.h"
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

Result<Value> apply_binary_operator(BinaryOperator op, const Value& left, const Value& right) {
    switch (family_of(op)) {
        case OperatorFamily::Arithmetic:
            return apply_arithmetic(arithmetic_of(op), left, right);
        case OperatorFamily::Bitwise:
            return apply_bitwise(bitwise_of(op), left, right);
        case OperatorFamily::Shift:
            return apply_shift(shift_of(op), left, right);
        case OperatorFamily::Membership:
            return test_membership(left, right, membership_of(op) == MembershipOperator::NotIn);
        case OperatorFamily::Identity:
            break;
    }
    return test_equality(left, right, identity_of(op) == IdentityOperator::IsNot);
}

[[gnu::noinline]] Result<Value> apply_binary_node(const Expr& node, const Value& left, const Value& right) {
    if (node.kind == ExprKind::Compare) return apply_comparison(node.compare_op(), left, right);
    return apply_binary_operator(node.binary_op(), left, right);
}

// The common cases of the families that have them, decided by the
// families' own fast functions; nothing for every other case.
[[gnu::always_inline]] inline std::optional<Value> try_fast_binary(BinaryOperator op, const Value& left,
                                                                   const Value& right) {
    const OperatorFamily family = family_of(op);
    if (family == OperatorFamily::Arithmetic) return try_fast_arithmetic(arithmetic_of(op), left, right);
    if (family == OperatorFamily::Membership) return try_fast_membership(membership_of(op), left, right);
    return std::nullopt;
}

// The accumulated left text of a chain is a temporary the chain owns: it
// can grow in place.
bool is_text_concatenation(const Expr& node, const Value& left, const Value& right) {
    return node.kind == ExprKind::BinOp && family_of(node.binary_op()) == OperatorFamily::Arithmetic &&
           is_text_concatenation(arithmetic_of(node.binary_op()), left, right);
}

bool is_true(const Value& value) { return value.is(ValueKind::Bool) ? value.as_bool() : is_truthy(value); }

// Shorter texts are copied inline into their value, which costs less than
// sharing.
constexpr std::size_t SHARED_TEXT_BYTES = 16;

// A copy of a name's value for the walk. A long borrowed text is copied
// once, on its first mention, into an owned text that replaces it in the
// names and whose bytes the later mentions share: a name mentioned n times
// costs one copy, not n.
Value mention_of(Value& stored) {
    if (stored.is_borrowed_text() && stored.as_str().size() > SHARED_TEXT_BYTES) stored = Value::owned_text(stored);
    return clone(stored);
}

// A value read by one operation: borrowed from the names or from the tree
// when the operand is a name or a literal, else computed into `held`. It
// lives no longer than the operation; a value that outlives it is kept
// (Walker::keep) as an owned copy.
class Operand {
public:
    Operand() = default;
    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;

    const Value& get() const { return *value_; }
    Value& held() { return held_; }
    // The value itself, where it lies: in the names (or in a container
    // there) when the operand borrows it.
    Value& stored() { return *value_; }
    void borrow(Value& stored) { value_ = &stored; }
    bool is_held() const { return value_ == &held_; }
    // A container that the names keep unconverted, only ever the object of
    // a subscript (Walker::read_container); get() is then not to be read.
    const ContainerView* view() const { return view_; }
    void view_into(const ContainerView* view) { view_ = view; }

private:
    Value held_;
    Value* value_ = &held_;
    const ContainerView* view_ = nullptr;
};

class Walker {
public:
    Walker(const ParsedExpr& tree, NameSource& names, EvalContext& context, const FunctionSource* functions = nullptr)
        : tree_(tree), arena_(tree.arena()), names_(names), functions_(functions), context_(context) {}

    // Evaluates into `out` a value it owns. False when the evaluation
    // failed; the error is then taken with take_error. Every construct but
    // names and literals is evaluated out of line, so that the frames of the
    // functions that recurse once per level of nesting stay small. Every
    // level checks the stack left; the operations on the values it builds
    // check their own levels.
    bool evaluate(ExprRef ref, Value& out) { return evaluate_node(arena_.resolve(ref), out); }

    std::unique_ptr<EvalError> take_error() { return std::move(error_); }

private:
    bool evaluate_node(const Expr& node, Value& out) {
        if (stack_exhausted()) [[unlikely]] return refuse_nesting(node);
        // The commonest inner node, without the dispatch below.
        if (is_binary_node(node)) return evaluate_binary(node, out);
        return dispatch(node, out);
    }

    [[gnu::noinline]] bool dispatch(const Expr& node, Value& out) {
        switch (node.kind) {
            case ExprKind::Literal:
                out = arena_.literal(node);
                return true;
            case ExprKind::Name:
                return look_up(node, out);
            case ExprKind::BinOp:
            case ExprKind::Compare:
                return evaluate_binary(node, out);
            case ExprKind::UnaryOp:
                return evaluate_unary(node, out);
            case ExprKind::BoolOp:
                return evaluate_bool_op(node, out);
            case ExprKind::IfExp:
                return evaluate_conditional(node, out);
            case ExprKind::Call:
                return evaluate_call(node, out);
            case ExprKind::List:
            case ExprKind::Tuple:
                return evaluate_sequence(node, out);
            case ExprKind::Dict:
                return evaluate_dict(node, out);
            case ExprKind::Set:
                return evaluate_set(node, out);
            case ExprKind::CompareChain:
                return evaluate_comparison_chain(node, out);
            case ExprKind::Subscript:
                return evaluate_subscript(node, out);
            case ExprKind::Slice:  // only ever read by its Subscript
            case ExprKind::Vacant:
                break;
        }
        throw InternalFault("ExprRef resolved against arena that did not allocate it");
    }

    // The error is kept here, off the return path that every node takes,
    // placed at the node whose evaluation failed: the tree's side table of
    // positions is read on this path alone.
    [[gnu::cold, gnu::noinline]] bool fail(const Expr& at, EvalError&& error) {
        error_ = std::make_unique<EvalError>(std::move(error));
        return placed(at);
    }
    template <class T>
    [[gnu::cold, gnu::noinline]] bool fail(const Expr& at, Result<T>& failed) {
        error_ = failed.release_error();
        return placed(at);
    }
    bool placed(const Expr& at) {
        error_->position = arena_.position(at);
        return false;
    }
    [[gnu::cold, gnu::noinline]] bool refuse_nesting(const Expr& at) { return fail(at, too_deeply_nested()); }

    // Built out of line: the error's text would otherwise take room in the
    // frame of every call level. Made in its block, not moved there: an
    // undefined name is the error a caller meets most.
    [[gnu::cold, gnu::noinline]] bool missing(ErrorKind kind, const Expr& node) {
        error_.reset(new EvalError(EvalError::missing(kind, std::string(arena_.identifier(node)))));
        return placed(node);
    }

    // `node` is the node whose operation gave `result`.
    [[gnu::always_inline]] bool take(const Expr& node, Result<Value>&& result, Value& out) {
        if (!result.ok()) [[unlikely]] return fail(node, result);
        out = result.take();
        return true;
    }

    // Operands are mostly names and literals: those are borrowed here,
    // without a call, a dispatch or a copy of their own. Inlined into every
    // operator that reads its operands (which recurse only through
    // functions kept out of line).
    [[gnu::always_inline]] bool read_operand(ExprRef ref, Operand& operand) {
        return read_operand(arena_.resolve(ref), operand);
    }
    [[gnu::always_inline]] bool read_operand(const Expr& node, Operand& operand) {
        if (node.kind == ExprKind::Literal) {
            operand.held() = arena_.borrowed_literal(node);
            return true;
        }
        if (node.kind == ExprKind::Name) return borrow_name(node, operand);
        if (node.kind == ExprKind::Subscript) return read_subscript(node, operand);
        return evaluate_node(node, operand.held());
    }

    // Out of line, so that read_operand stays small enough to be inlined
    // into the operators that read their operands with it.
    [[gnu::noinline]] bool read_subscript(const Expr& node, Operand& operand) {
        if (is_item_subscript(node)) return read_item(node, operand);
        return evaluate_node(node, operand.held());
    }

    // `x[i]`, as opposed to a slice `x[i:j]`.
    bool is_item_subscript(const Expr& node) const {
        return node.kind == ExprKind::Subscript && arena_.resolve(node.right).kind != ExprKind::Slice;
    }

    // The item of `x[i]` where it lies: borrowed from a container that the
    // operand of `x` borrows, moved out of one it holds, so that a chain
    // `order['items'][0]['price']` copies nothing on the way down. A text's
    // character is made anew. The object first, then the index.
    // With `as_view`, an item that is a container the names keep
    // unconverted stays a view, for the next subscript of a chain.
    [[gnu::noinline]] bool read_item(const Expr& node, Operand& item, bool as_view = false) {
        if (stack_exhausted()) [[unlikely]] return refuse_nesting(node);
        Operand object;
        if (!read_container(node.left, object)) return false;
        Operand index;
        if (!read_operand(node.right, index)) return false;
        if (object.view()) return read_viewed_item(node, *object.view(), index.get(), item, as_view);
        Result<Value*> place = item_in_place(object.stored(), index.get());
        if (!place.ok()) [[unlikely]] return fail(node, place);
        Value* found = place.value();
        if (!found) return take(node, text_item(object.get(), index.get()), item.held());
        if (object.is_held()) {
            item.held() = std::move(*found);
        } else {
            item.borrow(*found);
        }
        return true;
    }

    bool read_viewed_item(const Expr& node, const ContainerView& view, const Value& index, Operand& item,
                          bool as_view) {
        Result<const ContainerView*> found = view.item(index, item.held(), as_view);
        if (!found.ok()) [[unlikely]] return fail(node, found);
        item.view_into(found.value());
        return true;
    }

    // The object of `x[i]`: a view where the names keep it unconverted.
    bool read_container(ExprRef ref, Operand& object) {
        const Expr& node = arena_.resolve(ref);
        if (node.kind == ExprKind::Name) {
            if (const ContainerView* view = names_.find_view(arena_.identifier(node), tree_.name_hint(node))) {
                object.view_into(view);
                return true;
            }
            return borrow_name(node, object);
        }
        if (is_item_subscript(node)) return read_item(node, object, true);
        return read_operand(node, object);
    }

    // A big integer is charged to the work budget as the copy that a
    // mention of it stands for, whether it is copied or only read.
    bool borrow_name(const Expr& node, Operand& operand) {
        Value* stored = find_charged(node);
        if (!stored) [[unlikely]] return false;
        operand.borrow(*stored);
        return true;
    }

    // A name's stored value, or nullptr with the walk failed when there was
    // none or the work budget refuses it.
    Value* find_charged(const Expr& node) {
        return charged(names_.find(arena_.identifier(node), tree_.name_hint(node)), node);
    }

    Value* charged(Value* stored, const Expr& node) {
        if (!stored) [[unlikely]] {
            if (std::unique_ptr<EvalError> failed = names_.take_find_error()) {
                fail(node, std::move(*failed));
                return nullptr;
            }
            missing(ErrorKind::NameNotDefined, node);
            return nullptr;
        }
        if (stored->is(ValueKind::BigInt)) [[unlikely]] {
            if (!charge_mention(*stored, node)) return nullptr;
        }
        return stored;
    }

    [[gnu::noinline]] bool charge_mention(const Value& big, const Expr& node) {
        const std::uint64_t words = words_of(big);
        if (!spend_work(linear_cost(words, words))) return fail(node, refused_work(arena_.identifier(node)));
        return true;
    }

    // An operand's value made the caller's own: a computed value is moved,
    // a borrowed one copied (a long text from the names is shared).
    static void keep(Operand& operand, Value& out) {
        if (!operand.is_held()) {
            out = mention_of(operand.stored());
        } else if (operand.held().is_borrowed_text()) {
            out = clone(operand.held());
        } else {
            out = std::move(operand.held());
        }
    }

    [[gnu::noinline]] bool look_up(const Expr& node, Value& out) { return mention(find_charged(node), out); }

    // A found name's value made the caller's own; false when none was found.
    static bool mention(Value* stored, Value& out) {
        if (!stored) [[unlikely]] return false;
        out = mention_of(*stored);
        return true;
    }

    // One binary operator or comparison on two operands that its node
    // reads; the common pairs are decided inline.
    [[gnu::always_inline]] bool apply(const Expr& step, const Value& left, const Value& right, Value& out) {
        if (step.kind == ExprKind::Compare) {
            if (const std::optional<bool> decided = try_fast_comparison(step.compare_op(), left, right)) {
                out = Value::boolean(*decided);
                return true;
            }
        } else {
            if (std::optional<Value> computed = try_fast_binary(step.binary_op(), left, right)) {
                out = std::move(*computed);
                return true;
            }
            if (is_text_concatenation(step, left, right)) return take(step, concatenate_texts(left, right), out);
        }
        return take(step, apply_binary_node(step, left, right), out);
    }

    [[gnu::noinline]] bool evaluate_binary(const Expr& node, Value& out) {
        const Expr& left_node = arena_.resolve(node.left);
        if (is_binary_node(left_node)) return evaluate_binary_chain(node, out);
        Operand left;
        if (!read_operand(left_node, left)) return false;
        Operand right;
        if (!read_operand(node.right, right)) return false;
        return apply(node, left.get(), right.get(), out);
    }

    // Binary operators and comparisons nest to the left in long chains
    // (`1 + 1 + ... + 1`): walk the left spine with a loop, so that only the
    // right operands recurse and the native stack stays flat. The value
    // accumulated in `out` is a temporary the chain owns: a text
    // concatenated to it grows in place.
    [[gnu::always_inline]] bool evaluate_binary_chain(const Expr& top, Value& out) {
        InlineStack<const Expr*, 8> spine;
        const Expr* node = &top;
        ExprRef leftmost;
        do {
            spine.push(node);
            leftmost = node->left;
            node = &arena_.resolve(leftmost);
        } while (is_binary_node(*node));

        std::size_t i = spine.size() - 1;
        {
            Operand left;
            if (!read_operand(leftmost, left)) return false;
            Operand right;
            if (!read_operand(spine[i]->right, right)) return false;
            if (!apply(*spine[i], left.get(), right.get(), out)) return false;
        }
        while (i-- > 0) {
            const Expr& step = *spine[i];
            Operand right;
            if (!read_operand(step.right, right)) return false;
            if (is_text_concatenation(step, out, right.get())) {
                if (!take(step, concatenate_texts(std::move(out), right.get()), out)) return false;
            } else if (!apply(step, out, right.get(), out)) {
                return false;
            }
        }
        return true;
    }

    [[gnu::noinline]] bool evaluate_unary(const Expr& node, Value& out) {
        Value operand;
        if (!evaluate(node.left, operand)) return false;
        return take(node, apply_unary(node.unary_op(), std::move(operand)), out);
    }

    // The result is the deciding operand itself, never converted to Bool.
    [[gnu::noinline]] bool evaluate_bool_op(const Expr& node, Value& out) {
        const bool stop_when = node.bool_op() == BoolOperator::Or;
        const std::span<const ExprRef> operands = arena_.items(node);
        const std::size_t last = operands.size() - 1;
        for (std::size_t i = 0; i < last; ++i) {
            Operand operand;
            if (!read_operand(operands[i], operand)) return false;
            if (is_true(operand.get()) == stop_when) {
                keep(operand, out);
                return true;
            }
        }
        return evaluate(operands[last], out);
    }

    [[gnu::noinline]] bool evaluate_conditional(const Expr& node, Value& out) {
        bool test_true;
        {
            Operand test;
            if (!read_operand(node.left, test)) return false;
            test_true = is_true(test.get());
        }
        return evaluate(test_true ? node.right : node.third, out);
    }

    // `a < b <= c` as Python means it: each operand evaluated once, in
    // order, up to the first comparison that is false, whose result is the
    // chain's; else the last one's.
    [[gnu::noinline]] bool evaluate_comparison_chain(const Expr& node, Value& out) {
        const std::span<const ExprRef> comparisons = arena_.items(node);
        Value left;
        if (!evaluate(arena_.resolve(comparisons.front()).left, left)) return false;
        for (const ExprRef ref : comparisons) {
            const Expr& comparison = arena_.resolve(ref);
            Value right;
            if (!evaluate(comparison.right, right)) return false;
            if (!apply(comparison, left, right, out)) return false;
            if (!is_true(out)) return true;
            left = std::move(right);
        }
        return true;
    }

    // The object first, then the index or the slice's parts in order. The
    // object is borrowed where it lies.
    [[gnu::noinline]] bool evaluate_subscript(const Expr& node, Value& out) {
        if (is_item_subscript(node)) {
            Operand item;
            if (!read_item(node, item)) return false;
            keep(item, out);
            return true;
        }
        Operand object;
        if (!read_operand(node.left, object)) return false;
        const Expr& index_node = arena_.resolve(node.right);
        Value lower;
        Value upper;
        Value step;
        if (!evaluate(index_node.left, lower) || !evaluate(index_node.right, upper) ||
            !evaluate(index_node.third, step))
            return false;
        return take(node, slice(object.get(), lower, upper, step), out);
    }

    // Arguments come first, so an error in one wins over an unknown function.
    [[gnu::noinline]] bool evaluate_call(const Expr& node, Value& out) {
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
            if (!evaluate(arena_.items(node)[i], arguments[i])) return false;
        }
        const std::span<Value> given(arguments, count);
        if (functions_) [[unlikely]] {
            const std::uint32_t added = functions_->find(arena_.identifier(node));
            if (added != FunctionSource::NOT_FOUND) return take(node, functions_->call(added, given), out);
        }
        if (node.op == NOT_A_BUILTIN) return missing(ErrorKind::FunctionNotDefined, node);
        return take(node, run_builtin(static_cast<Builtin>(node.op), given), out);
    }

    // The elements are evaluated into place, in a loop lean enough to keep
    // the frame that every level of a nested display stacks up small.
    [[gnu::noinline]] bool evaluate_sequence(const Expr& node, Value& out) {
        const std::span<const ExprRef> refs = arena_.items(node);
        if (!context_.spend_memory(refs.size() * sizeof(Value))) return fail(node, refused_memory());
        Elements values(refs.size());
        for (std::size_t i = 0; i < refs.size(); ++i) {
            if (!evaluate(refs[i], values[i])) [[unlikely]] return false;
        }
        out = node.kind == ExprKind::List ? Value::list(std::move(values)) : Value::tuple(std::move(values));
        return true;
    }

    // A repeated key (by value equality) keeps its first place and key and
    // takes the later value.
    [[gnu::noinline]] bool evaluate_dict(const Expr& node, Value& out) {
        const std::size_t count = arena_.items(node).size();
        if (!context_.spend_memory(count * sizeof(DictEntry))) return fail(node, refused_memory());
        DictBuilder entries(count);
        for (std::size_t i = 0; i < count; ++i) {
            Value key;
            if (!evaluate(arena_.items(node)[i], key)) return false;
            Value value;
            if (!evaluate(arena_.values(node)[i], value)) return false;
            if (!entries.add(std::move(key), std::move(value))) [[unlikely]] return refuse_nesting(node);
        }
        out = entries.finish();
        return true;
    }

    [[gnu::noinline]] bool evaluate_set(const Expr& node, Value& out) {
        const std::span<const ExprRef> refs = arena_.items(node);
        if (!context_.spend_memory(refs.size() * sizeof(Value))) return fail(node, refused_memory());
        SetBuilder members(refs.size());
        for (ExprRef ref : refs) {
            Value member;
            if (!evaluate(ref, member)) return false;
            if (!members.add(std::move(member))) [[unlikely]] return refuse_nesting(node);
        }
        out = members.finish();
        return true;
    }

    const ParsedExpr& tree_;
    const ExprArena& arena_;
    NameSource& names_;
    const FunctionSource* functions_;
    EvalContext& context_;
    std::unique_ptr<EvalError> error_;
};

}  // namespace

namespace {

[[gnu::always_inline]] inline Result<Value> walk(const ParsedExpr& tree, NameSource& names, EvalContext& context,
                                                const FunctionSource* functions) {
    Walker walker(tree, names, context, functions);
    Value result;
    if (!walker.evaluate(tree.root(), result)) return Result<Value>::failure(walker.take_error());
    return result;
}

}  // namespace

Result<Value> evaluate(const ParsedExpr& tree, NameSource& names) {
    EvalContext context;
    return walk(tree, names, context, nullptr);
}

Result<Value> evaluate(const ParsedExpr& tree, NameSource& names, const FunctionSource* functions,
                       const Limits& limits) {
    EvalContext context(limits);
    return walk(tree, names, context, functions);
}

Result<Value> evaluate_text(std::string_view text, NameSource& names) {
    Result<ParsedRef> parsed = parse_cached(text);
    if (!parsed.ok()) return parsed.pass_on<Value>();
    const ParsedRef tree = parsed.take();
    return evaluate(*tree, names);
}

Result<bool> evaluate_each(const ParsedExpr& tree, std::span<const ExprRef> refs, Value* values, NameSource& names,
                           const FunctionSource* functions, const Limits& limits) {
    EvalContext context(limits);
    Walker walker(tree, names, context, functions);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (!walker.evaluate(refs[i], values[i])) return Result<bool>::failure(walker.take_error());
    }
    return true;
}

}  // namespace bse
