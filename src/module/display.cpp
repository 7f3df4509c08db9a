#include "display.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "../core/stack_guard.h"
#include "../eval/walk.h"
#include "private_layouts.h"
#include "names.h"
#include "raise_error.h"
#include "text_object.h"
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

// The plans of the trees whose results were built here, found by the
// tree's serial, so that a plan outliving its tree (emptied from its
// thread's cache, or gone with its thread) is never taken for another
// tree's. Used with the interpreter lock held, which also covers the
// release of the objects the plans keep; never destroyed, as a destructor
// at exit would run without the lock. Holding PLAN_LIMIT plans, it is
// emptied whole before the next is added, as a full parse cache is.
class PlanStore {
public:
    // The plan of the tree of `serial` (null when there is none), good
    // until the next find or add.
    const std::shared_ptr<const DisplayPlan>& find(std::uint64_t serial) {
        if (last_serial_ == serial && last_) [[likely]] return last_;
        const auto found = plans_.find(serial);
        if (found == plans_.end()) {
            last_ = nullptr;
        } else {
            remember_last(serial, found->second);
        }
        return last_;
    }

    // Keeps `plan` for the tree of `serial`; the reference as find's.
    const std::shared_ptr<const DisplayPlan>& add(std::uint64_t serial, std::shared_ptr<const DisplayPlan> plan) {
        if (plans_.size() >= PLAN_LIMIT) {
            last_ = nullptr;
            plans_.clear();
        }
        remember_last(serial, plan);
        plans_.emplace(serial, std::move(plan));
        return last_;
    }

private:
    static constexpr std::size_t PLAN_LIMIT = PARSE_CACHE_LIMIT;

    void remember_last(std::uint64_t serial, const std::shared_ptr<const DisplayPlan>& plan) {
        last_serial_ = serial;
        last_ = plan;
    }

    std::unordered_map<std::uint64_t, std::shared_ptr<const DisplayPlan>> plans_;
    // The plan found last: a caller usually evaluates one rule over many
    // records.
    std::uint64_t last_serial_ = 0;
    std::shared_ptr<const DisplayPlan> last_;
};

PlanStore& plan_store() {
    static PlanStore* store = new PlanStore();
    return *store;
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

// The parts of a display for one build, in order: each a name's own
// object, held from its lookup until the build takes it (building the
// display can run Python code, a replaced `builtins.int`, that may change
// the `names` dict), or else the next of the values that the walk makes,
// made and destroyed only as many as there are.
class Parts {
public:
    Parts() = default;
    ~Parts() {
        std::destroy_n(values(), value_count_);
        for (std::size_t i = 0; i < count_; ++i) Py_XDECREF(objects_[i]);
    }
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    // The next part: `object` (borrowed), or a value of the walk's when it
    // is nullptr.
    void add(PyObject* object) { objects_[count_++] = Py_XNewRef(object); }
    // Room for the values of the parts that have no object, for the walk.
    std::span<Value> make_values() {
        value_count_ = static_cast<std::size_t>(std::count(objects_, objects_ + count_, nullptr));
        std::uninitialized_default_construct_n(values(), value_count_);
        return {values(), value_count_};
    }

    // Part `index`'s object, handed over; nullptr for a part that is a value.
    PyObject* take_object(std::size_t index) { return std::exchange(objects_[index], nullptr); }
    // The value of the next part that is a value.
    const Value& next_value() { return values()[next_value_++]; }

private:
    Value* values() { return std::launder(reinterpret_cast<Value*>(storage_)); }

    alignas(Value) std::byte storage_[DisplayPlan::PART_LIMIT * sizeof(Value)];
    PyObject* objects_[DisplayPlan::PART_LIMIT];
    std::size_t count_ = 0;
    std::size_t value_count_ = 0;
    std::size_t next_value_ = 0;
};

// The caller's own object of a part that is a name, as in `eval`'s own
// displays (PythonNames::own_object); nullptr for any other part.
PyObject* own_object(const ParsedExpr& tree, ExprRef part, const PythonNames& names) {
    const Expr& node = tree.arena().resolve(part);
    if (node.kind != ExprKind::Name) return nullptr;
    return names.own_object(tree.arena().identifier(node), tree.name_hint(node));
}

}  // namespace

// Walks the display's shape once, in the walk's order: a dict's key before
// its value, and the keys are literals, whose evaluation does nothing.
class DisplayPlanner {
public:
    DisplayPlanner(const ExprArena& arena, DisplayPlan& plan) : arena_(arena), plan_(plan) {}

    // A display, or a literal standing alone, whose object is then kept.
    bool add_root(ExprRef root) {
        const Expr& node = arena_.resolve(root);
        if (is_constant(node)) {
            add_constant(root);
            return true;
        }
        return add_if_built_here(node, 0) == Added::Yes;
    }

private:
    using StepKind = DisplayPlan::StepKind;
    enum class Added { Yes, NotBuiltHere, OverLimit };

    // The step that builds a display of this kind here, or nothing for any
    // other node, which the walk evaluates as a part.
    static std::optional<StepKind> display_step(ExprKind kind) {
        switch (kind) {
            case ExprKind::List:
                return StepKind::List;
            case ExprKind::Tuple:
                return StepKind::Tuple;
            case ExprKind::Dict:
                return StepKind::Dict;
            case ExprKind::Literal:
            case ExprKind::Name:
            case ExprKind::BinOp:
            case ExprKind::UnaryOp:
            case ExprKind::BoolOp:
            case ExprKind::Compare:
            case ExprKind::IfExp:
            case ExprKind::Call:
            case ExprKind::Set:
            case ExprKind::CompareChain:
            case ExprKind::Subscript:
            case ExprKind::Slice:
            case ExprKind::Vacant:
                break;
        }
        return std::nullopt;
    }

    // Lists and tuples are built here, and dicts whose keys are distinct
    // text literals, down to LEVEL_LIMIT.
    Added add_if_built_here(const Expr& node, int level) {
        const std::optional<StepKind> step = display_step(node.kind);
        if (!step || level >= LEVEL_LIMIT) return Added::NotBuiltHere;
        if (*step == StepKind::Dict && !has_distinct_text_keys(arena_, node)) return Added::NotBuiltHere;
        const std::span<const ExprRef> held = *step == StepKind::Dict ? arena_.values(node) : arena_.items(node);
        return add_children(node, *step, held, level) ? Added::Yes : Added::OverLimit;
    }

    void add_part(ExprRef part) {
        plan_.steps_.push_back({StepKind::Part, 0});
        plan_.parts_.push_back(part);
    }

    void add_constant(ExprRef literal) {
        plan_.steps_.push_back({StepKind::Constant, static_cast<std::uint32_t>(plan_.constants_.size())});
        plan_.constants_.push_back({literal});
    }

    // The children whose values the display holds: a dict's values, with
    // each key taken just before its value.
    bool add_children(const Expr& display, StepKind kind, std::span<const ExprRef> held, int level) {
        plan_.steps_.push_back({kind, static_cast<std::uint32_t>(held.size())});
        const bool is_dict = kind == StepKind::Dict;
        if (is_dict) add_keys(display);
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (++children_ > DisplayPlan::CHILD_LIMIT) return false;
            const Expr& child = arena_.resolve(held[i]);
            const Added added = add_if_built_here(child, level + 1);
            if (added == Added::OverLimit) return false;
            if (added == Added::Yes) continue;
            if (plan_.parts_.size() + plan_.constants_.size() == DisplayPlan::PART_LIMIT) return false;
            if (is_constant(child)) {
                add_constant(held[i]);
                continue;
            }
            add_part(held[i]);
        }
        return true;
    }

    // A dict whose keys are all kept is copied from a pattern of them; an
    // empty one gains nothing by it.
    void add_keys(const Expr& dict) {
        const auto first_key = static_cast<std::uint32_t>(plan_.keys_.size());
        bool all_kept = !arena_.items(dict).empty();
        for (ExprRef key : arena_.items(dict)) {
            const std::string_view text = arena_.literal_text(arena_.resolve(key));
            all_kept = all_kept && text.size() <= KEPT_TEXT_BYTES;
            plan_.keys_.push_back({text});
        }
        plan_.dicts_.push_back({first_key, all_kept && dict_layout_confirmed()});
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
    DisplayPlan& plan_;
    std::size_t children_ = 0;
};

// Follows a plan's steps, taking the converted parts and the keys in order.
class DisplayBuilder {
public:
    DisplayBuilder(const DisplayPlan& plan, const ExprArena& arena, Parts* parts)
        : plan_(plan), arena_(arena), parts_(parts) {}

    PyObject* build() {
        const DisplayPlan::Step step = plan_.steps_[next_step_++];
        switch (step.kind) {
            case DisplayPlan::StepKind::Part:
                return part_object(next_part_++);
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
    // A name's own object, or the commonest values without the conversion's
    // dispatch.
    PyObject* part_object(std::size_t part) {
        if (PyObject* object = parts_->take_object(part)) return object;
        const Value& value = parts_->next_value();
        if (value.is(ValueKind::Int)) return PyLong_FromLongLong(value.as_int());
        if (value.is(ValueKind::Bool)) return Py_NewRef(value.as_bool() ? Py_True : Py_False);
        return to_python(value);
    }

    // A copy of the dict's pattern, filled in place; or, for a dict without
    // one or should the copy not be laid out as its pattern, a dict made by
    // inserting the keys. Either way no part has been built before the
    // choice.
    PyObject* build_dict(std::size_t count) {
        const std::size_t dict = next_dict_++;
        if (!plan_.prepare_pattern(dict, count)) return nullptr;
        if (PyObject* pattern = plan_.dicts_[dict].pattern) {
            PyObject* copy = PyDict_Copy(pattern);
            if (!copy) return nullptr;
            const std::span<DictTextEntry> entries = text_entries_in_place(copy);
            if (entries.size() == count) [[likely]] return fill_copy(copy, entries);
            Py_DECREF(copy);
        }
        const std::size_t first_key = plan_.dicts_[dict].first_key;
        return new_dict(
            count, [&](std::size_t i) { return plan_.key_object(first_key + i); }, [&](std::size_t) { return build(); });
    }

    PyObject* fill_copy(PyObject* copy, std::span<DictTextEntry> entries) {
        for (DictTextEntry& entry : entries) {
            PyObject* value = build();
            if (!value) {
                Py_DECREF(copy);
                return nullptr;
            }
            fill_entry_in_place(copy, entry, value);
        }
        return copy;
    }

    const DisplayPlan& plan_;
    const ExprArena& arena_;
    Parts* parts_;
    std::size_t next_step_ = 0;
    std::size_t next_part_ = 0;
    std::size_t next_dict_ = 0;
};

const std::shared_ptr<const DisplayPlan>& DisplayPlan::of(const ParsedExpr& tree) {
    PlanStore& store = plan_store();
    if (const std::shared_ptr<const DisplayPlan>& kept = store.find(tree.serial())) return kept;
    auto plan = std::make_shared<DisplayPlan>();
    plan->built_here_ = DisplayPlanner(tree.arena(), *plan).add_root(tree.root());
    if (!plan->built_here_) plan = std::make_shared<DisplayPlan>();  // keeps nothing
    return store.add(tree.serial(), std::move(plan));
}

// Releasing a str, or a dict of strs and None, or a small number runs no
// Python code.
DisplayPlan::~DisplayPlan() {
    for (const Key& key : keys_) Py_XDECREF(key.object);
    for (const Constant& constant : constants_) Py_XDECREF(constant.object);
    for (const DictDisplay& dict : dicts_) Py_XDECREF(dict.pattern);
}

// A new reference to the str of key `index`, or nullptr with the error set.
PyObject* DisplayPlan::key_object(std::size_t index) const {
    Key& key = keys_[index];
    if (key.object) return Py_NewRef(key.object);
    PyObject* object = text_to_python(key.text);
    if (object && key.text.size() <= KEPT_TEXT_BYTES) key.object = Py_NewRef(object);
    return object;
}

// Makes the pattern of dict display `dict` on its first build, when its
// keys are all kept. It is grown key by key from an empty dict, as the
// interpreter grows a display of str keys, so that its table is of the
// str-only kind that text_entries_in_place reads: a table presized for more
// than five entries is of the general kind. A pattern laid out otherwise
// all the same is dropped, and the display made by inserting its keys.
// False, with the error set, when making the pattern fails.
bool DisplayPlan::prepare_pattern(std::size_t dict, std::size_t key_count) const {
    DictDisplay& display = dicts_[dict];
    if (!display.copies_pattern || display.pattern) return true;
    PyObject* pattern = fill_dict(
        PyDict_New(), key_count, [&](std::size_t i) { return key_object(display.first_key + i); },
        [](std::size_t) { return Py_NewRef(Py_None); });
    if (!pattern) return false;
    if (text_entries_in_place(pattern).size() != key_count) [[unlikely]] {
        Py_DECREF(pattern);
        display.copies_pattern = false;
        return true;
    }
    display.pattern = pattern;
    return true;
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

namespace {

void raise_by_rules(const EvalError& error, PyObject* expression_object, std::string_view text,
                    const PartsRules& rules) {
    if (rules.raise) {
        rules.raise(error, expression_object, text);
        return;
    }
    raise_eval_error(error, expression_object);
}

}  // namespace

PyObject* DisplayPlan::lone_constant(const ExprArena& arena, PyObject* expression_object,
                                     const PartsRules& rules) const {
    if (stack_exhausted()) [[unlikely]] {
        raise_by_rules(too_deeply_nested(), expression_object, arena.source(), rules);
        return nullptr;
    }
    return constant_object(arena, 0);
}

PyObject* DisplayPlan::build(const ParsedExpr& tree, PythonNames& names, PyObject* expression_object,
                             const PartsRules& rules) const {
    // The walk refuses its first part when the stack runs short; the
    // constants and the names' own objects it would have evaluated are
    // refused alike.
    if ((!parts_.empty() || !constants_.empty()) && stack_exhausted()) [[unlikely]] {
        raise_by_rules(too_deeply_nested(), expression_object, tree.text(), rules);
        return nullptr;
    }
    const ExprArena& arena = tree.arena();
    if (parts_.empty()) return DisplayBuilder(*this, arena, nullptr).build();
    Parts parts;
    std::array<ExprRef, PART_LIMIT> walked;
    std::size_t walked_count = 0;
    for (ExprRef part : parts_) {
        PyObject* own = own_object(tree, part, names);
        parts.add(own);
        if (!own) walked[walked_count++] = part;
    }
    const std::span<Value> values = parts.make_values();
    Result<bool> evaluated = evaluate_each(tree, std::span(walked.data(), walked_count), values.data(), names,
                                           rules.functions, *rules.limits);
    if (!evaluated.ok()) {
        raise_by_rules(evaluated.error(), expression_object, tree.text(), rules);
        return nullptr;
    }
    if (std::none_of(values.begin(), values.end(), may_share_text)) return DisplayBuilder(*this, arena, &parts).build();
    const ResultConversion conversion;
    return DisplayBuilder(*this, arena, &parts).build();
}

}  // namespace bse
