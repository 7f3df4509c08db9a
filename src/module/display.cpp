#include "display.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <span>

#include "../core/stack_guard.h"
#include "../eval/walk.h"
#include "raise_error.h"
#include "to_python.h"

namespace bse {

namespace {

// Deeper displays are parts, which the walk evaluates and to_python converts
// with their own guards against deep nesting.
constexpr int LEVEL_LIMIT = 4;
// Checking that a dict's keys are distinct compares every pair.
constexpr std::size_t DICT_KEY_LIMIT = 8;
// Longer texts (keys, literals) are made anew by every build, so that what
// a plan keeps stays small beside its tree.
constexpr std::size_t KEPT_TEXT_BYTES = 64;

// Key objects of trees released by a thread's end, which runs without the
// interpreter lock: released by the next build, on any thread. Never
// destroyed, as a destructor at exit would run without the lock too.
class OrphanedKeys {
public:
    // Without the lock. Memory running out here leaks the object.
    void hand_over(PyObject* object) noexcept {
        const std::lock_guard guard(lock_);
        try {
            objects_.push_back(object);
            waiting_.store(true, std::memory_order_release);
        } catch (const std::bad_alloc&) {
        }
    }

    // With the lock. Releasing a str runs no Python code.
    void release_waiting() {
        if (!waiting_.load(std::memory_order_acquire)) [[likely]] return;
        std::vector<PyObject*> taken;
        {
            const std::lock_guard guard(lock_);
            taken.swap(objects_);
            waiting_.store(false, std::memory_order_relaxed);
        }
        for (PyObject* object : taken) Py_DECREF(object);
    }

private:
    std::mutex lock_;
    std::vector<PyObject*> objects_;
    std::atomic<bool> waiting_ = false;
};

OrphanedKeys& orphaned_keys() {
    static OrphanedKeys* orphans = new OrphanedKeys();
    return *orphans;
}

bool is_text_literal(const Expr& node) {
    return node.kind == ExprKind::Literal && static_cast<ValueKind>(node.op) == ValueKind::Str;
}

bool has_distinct_text_keys(const ExprArena& arena, const Expr& dict) {
    const std::span<const ExprRef> keys = arena.items(dict);
    if (keys.size() > DICT_KEY_LIMIT) return false;
    std::array<std::string_view, DICT_KEY_LIMIT> texts;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Expr& key = arena.resolve(keys[i]);
        if (!is_text_literal(key)) return false;
        texts[i] = arena.literal_text(key);
        for (std::size_t j = 0; j < i; ++j)
            if (texts[j] == texts[i]) return false;
    }
    return true;
}

bool is_built_here(const ExprArena& arena, const Expr& node, int level) {
    if (level >= LEVEL_LIMIT) return false;
    switch (node.kind) {
        case ExprKind::List:
        case ExprKind::Tuple:
            return true;
        case ExprKind::Dict:
            return has_distinct_text_keys(arena, node);
        case ExprKind::Literal:
        case ExprKind::Name:
        case ExprKind::BinOp:
        case ExprKind::UnaryOp:
        case ExprKind::BoolOp:
        case ExprKind::Compare:
        case ExprKind::IfExp:
        case ExprKind::Call:
        case ExprKind::Set:
        case ExprKind::Vacant:
            return false;
    }
    return false;
}

// The values of a display's parts for one build, made and destroyed only
// as many as there are.
class PartValues {
public:
    explicit PartValues(std::size_t count) : count_(count) { std::uninitialized_default_construct_n(data(), count); }
    ~PartValues() { std::destroy_n(data(), count_); }
    PartValues(const PartValues&) = delete;
    PartValues& operator=(const PartValues&) = delete;

    Value* data() { return std::launder(reinterpret_cast<Value*>(storage_)); }

private:
    alignas(Value) std::byte storage_[DisplayPlan::PART_LIMIT * sizeof(Value)];
    std::size_t count_;
};

}  // namespace

// Walks the display's shape once, in the walk's order: a dict's key before
// its value, and the keys are literals, whose evaluation does nothing.
class DisplayPlanner {
public:
    DisplayPlanner(const ExprArena& arena, ExprRef root, DisplayPlan& plan) : arena_(arena), root_(root), plan_(plan) {}

    // A display, or a literal standing alone, whose object is then kept.
    bool add_root(const Expr& root) {
        if (is_constant(root)) {
            plan_.steps_.push_back({DisplayPlan::StepKind::Constant, 0});
            plan_.constants_.push_back({root_});
            return true;
        }
        return is_built_here(arena_, root, 0) && add_display(root, 0);
    }

    bool add_display(const Expr& display, int level) {
        switch (display.kind) {
            case ExprKind::List:
                return add_children(display, DisplayPlan::StepKind::List, arena_.items(display), level);
            case ExprKind::Tuple:
                return add_children(display, DisplayPlan::StepKind::Tuple, arena_.items(display), level);
            case ExprKind::Dict:
                return add_children(display, DisplayPlan::StepKind::Dict, arena_.values(display), level);
            case ExprKind::Literal:
            case ExprKind::Name:
            case ExprKind::BinOp:
            case ExprKind::UnaryOp:
            case ExprKind::BoolOp:
            case ExprKind::Compare:
            case ExprKind::IfExp:
            case ExprKind::Call:
            case ExprKind::Set:
            case ExprKind::Vacant:
                break;
        }
        return false;
    }

private:
    // The children whose values the display holds: a dict's values, with
    // each key taken just before its value.
    bool add_children(const Expr& display, DisplayPlan::StepKind kind, std::span<const ExprRef> held, int level) {
        plan_.steps_.push_back({kind, static_cast<std::uint32_t>(held.size())});
        const bool is_dict = kind == DisplayPlan::StepKind::Dict;
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (++children_ > DisplayPlan::CHILD_LIMIT) return false;
            if (is_dict) plan_.keys_.push_back({arena_.literal_text(arena_.resolve(arena_.items(display)[i]))});
            const Expr& child = arena_.resolve(held[i]);
            if (is_built_here(arena_, child, level + 1)) {
                if (!add_display(child, level + 1)) return false;
                continue;
            }
            if (plan_.parts_.size() + plan_.constants_.size() == DisplayPlan::PART_LIMIT) return false;
            if (is_constant(child)) {
                plan_.steps_.push_back({DisplayPlan::StepKind::Constant, static_cast<std::uint32_t>(plan_.constants_.size())});
                plan_.constants_.push_back({held[i]});
                continue;
            }
            plan_.steps_.push_back({DisplayPlan::StepKind::Part, 0});
            plan_.parts_.push_back(held[i]);
        }
        return true;
    }

    // A literal whose conversion calls no Python code (a big integer's
    // calls `builtins.int`) and makes a small object.
    bool is_constant(const Expr& node) const {
        if (node.kind != ExprKind::Literal) return false;
        switch (static_cast<ValueKind>(node.op)) {
            case ValueKind::Bool:
            case ValueKind::Int:
            case ValueKind::Int128:
            case ValueKind::Float:
            case ValueKind::None:
                return true;
            case ValueKind::Str:
                return arena_.literal_text(node).size() <= KEPT_TEXT_BYTES;
            case ValueKind::BigInt:
            case ValueKind::List:
            case ValueKind::Tuple:
            case ValueKind::Dict:
            case ValueKind::Set:
                return false;
        }
        return false;
    }

    const ExprArena& arena_;
    ExprRef root_;
    DisplayPlan& plan_;
    std::size_t children_ = 0;
};

// Follows a plan's steps, taking the converted parts and the keys in order.
class DisplayBuilder {
public:
    DisplayBuilder(const DisplayPlan& plan, const ExprArena& arena, const Value* values)
        : plan_(plan), arena_(arena), values_(values) {}

    PyObject* build() {
        const DisplayPlan::Step step = plan_.steps_[next_step_++];
        switch (step.kind) {
            case DisplayPlan::StepKind::Part:
                return part_object(values_[next_part_++]);
            case DisplayPlan::StepKind::Constant:
                return plan_.constant_object(arena_, step.count);
            case DisplayPlan::StepKind::List:
                return new_sequence<SequenceKind::List>(step.count, [&](std::size_t) { return build(); });
            case DisplayPlan::StepKind::Tuple:
                return new_sequence<SequenceKind::Tuple>(step.count, [&](std::size_t) { return build(); });
            case DisplayPlan::StepKind::Dict:
                return build_dict(step.count);
        }
        PyErr_SetString(PyExc_SystemError, "unknown display step");
        return nullptr;
    }

private:
    // The commonest parts without the conversion's dispatch.
    static PyObject* part_object(const Value& value) {
        if (value.is(ValueKind::Int)) return PyLong_FromLongLong(value.as_int());
        if (value.is(ValueKind::Bool)) return Py_NewRef(value.as_bool() ? Py_True : Py_False);
        return to_python(value);
    }

    PyObject* build_dict(std::size_t count) {
        PyObject* dict = _PyDict_NewPresized(static_cast<Py_ssize_t>(count));
        if (!dict) return nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            PyObject* key = plan_.key_object(next_key_++);
            PyObject* value = key ? build() : nullptr;
            const bool stored = value && PyDict_SetItem(dict, key, value) == 0;
            Py_XDECREF(key);
            Py_XDECREF(value);
            if (!stored) {
                Py_DECREF(dict);
                return nullptr;
            }
        }
        return dict;
    }

    const DisplayPlan& plan_;
    const ExprArena& arena_;
    const Value* values_;
    std::size_t next_step_ = 0;
    std::size_t next_part_ = 0;
    std::size_t next_key_ = 0;
};

const DisplayPlan& DisplayPlan::of(const ParsedExpr& tree) {
    orphaned_keys().release_waiting();
    if (const TreeAttachment* kept = tree.attachment()) return static_cast<const DisplayPlan&>(*kept);
    auto plan = std::make_unique<DisplayPlan>();
    const Expr& root = tree.arena().resolve(tree.root());
    plan->built_here_ = DisplayPlanner(tree.arena(), tree.root(), *plan).add_root(root);
    if (!plan->built_here_) plan = std::make_unique<DisplayPlan>();  // keeps nothing
    const DisplayPlan& kept = *plan;
    tree.attach(std::move(plan));
    return kept;
}

namespace {

void release_kept(PyObject* object, bool lock_held) {
    if (!object) return;
    if (lock_held) {
        Py_DECREF(object);
    } else {
        orphaned_keys().hand_over(object);
    }
}

}  // namespace

DisplayPlan::~DisplayPlan() {
    const bool lock_held = !thread_cache_ending();
    for (const Key& key : keys_) release_kept(key.object, lock_held);
    for (const Constant& constant : constants_) release_kept(constant.object, lock_held);
}

// A new reference to the str of key `index`, or nullptr with the error set.
PyObject* DisplayPlan::key_object(std::size_t index) const {
    Key& key = keys_[index];
    if (key.object) return Py_NewRef(key.object);
    PyObject* object = text_to_python(key.text);
    if (object && key.text.size() <= KEPT_TEXT_BYTES) key.object = Py_NewRef(object);
    return object;
}

// A new reference to the object of constant `index`, or nullptr with the
// error set: made as the walk's value of the literal would be converted.
PyObject* DisplayPlan::constant_object(const ExprArena& arena, std::size_t index) const {
    Constant& constant = constants_[index];
    if (!constant.object) {
        PyObject* object = to_python(arena.literal(arena.resolve(constant.literal)));
        if (!object) return nullptr;
        constant.object = object;
    }
    return Py_NewRef(constant.object);
}

PyObject* DisplayPlan::lone_constant(const ExprArena& arena, PyObject* expression_object) const {
    if (stack_exhausted()) [[unlikely]] {
        raise_eval_error(too_deeply_nested(), expression_object);
        return nullptr;
    }
    return constant_object(arena, 0);
}

PyObject* DisplayPlan::build(const ExprArena& arena, const NamesTable& names, PyObject* expression_object) const {
    // The walk refuses its first part when the stack runs short; the
    // constants it would have evaluated are refused alike.
    if (parts_.empty() && !constants_.empty() && stack_exhausted()) [[unlikely]] {
        raise_eval_error(too_deeply_nested(), expression_object);
        return nullptr;
    }
    if (parts_.empty()) return DisplayBuilder(*this, arena, nullptr).build();
    PartValues values(parts_.size());
    Result<bool> evaluated = evaluate_each(arena, parts_, values.data(), names);
    if (!evaluated.ok()) {
        raise_eval_error(evaluated.take_error(), expression_object);
        return nullptr;
    }
    const std::span<const Value> parts(values.data(), parts_.size());
    if (std::none_of(parts.begin(), parts.end(), may_share_text))
        return DisplayBuilder(*this, arena, values.data()).build();
    const ResultConversion conversion;
    return DisplayBuilder(*this, arena, values.data()).build();
}

}  // namespace bse
