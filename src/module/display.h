// A display that is the whole result (`[a, b, (a, b)]`, `{'id': a, 'ok': a < b}`),
// built straight into Python objects: the walk evaluates only its parts.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "../core/eval_error.h"
#include "../core/limits.h"
#include "../core/value.h"
#include "../eval/function_source.h"
#include "../syntax/parse_cache.h"
#include "names.h"

namespace bse {

// How the display at a tree's root is built, worked out once and kept with
// the tree: the parts the walk evaluates, in its order, and the steps that
// assemble them. Lists and tuples are built here, and dicts whose keys are
// distinct text literals: for those Python's dict keeps exactly the entries
// the language's equality keeps, and inserting a key runs no code and
// cannot fail. Any other node, and a display nested deeper than a few
// levels, is a part; a display with more parts or children than a plan
// holds is left to the walk. A part that is a name whose value in `names`
// is an exact str, float, bool, None or small int is that very object, as
// in the interpreter's own displays.
//
// The plan keeps the str objects of the dict keys, a pattern dict of each
// dict display's keys, and the objects of short literals among the parts
// (which the walk then skips: a literal's evaluation does nothing and cannot
// fail), as the interpreter keeps a code object's constants, so that a
// key's hash stays cached. They are
// made by the first build that needs them. Plans are this module's own,
// kept apart from the trees (see PlanStore in display.cpp), and made, used
// and released with the interpreter lock held.
// How a build evaluates the parts and raises what fails: as fast_eval does
// (the built-ins, the default limits, its errors), or as an Evaluator does.
struct PartsRules {
    const FunctionSource* functions = nullptr;
    const Limits* limits = &DEFAULT_LIMITS;
    // Raises an error of the walk for the call's `expr`, whose UTF-8 text
    // is `text`; nullptr raises it as fast_eval does.
    void (*raise)(const EvalError& error, PyObject* expr, std::string_view text) = nullptr;
};

class DisplayPlan final {
public:
    // Whether a tree whose root is `root` may have a plan: displays, and
    // literals standing alone, whose objects a plan may keep.
    static bool may_plan(const Expr& root) {
        return root.kind == ExprKind::List || root.kind == ExprKind::Tuple || root.kind == ExprKind::Dict ||
               root.kind == ExprKind::Literal;
    }

    // The plan of `tree`'s root, which is a list, tuple or dict display or
    // a literal: a short literal standing alone is kept as one constant.
    // The reference stays good until the next call of `of`, which may
    // empty the plans: a caller that runs Python code (which may call `of`)
    // while it uses the plan takes a share of it first.
    static const std::shared_ptr<const DisplayPlan>& of(const ParsedExpr& tree);

    DisplayPlan() = default;
    DisplayPlan(const DisplayPlan&) = delete;
    DisplayPlan& operator=(const DisplayPlan&) = delete;
    ~DisplayPlan();

    static constexpr std::size_t PART_LIMIT = 32;
    static constexpr std::size_t CHILD_LIMIT = 64;

    // A literal standing alone, whose kept object is the whole result.
    bool is_lone_constant() const { return steps_.size() == 1 && steps_[0].kind == StepKind::Constant; }
    // Its object: a new reference, or nullptr with the exception set.
    PyObject* lone_constant(const ExprArena& arena, PyObject* expression_object, const PartsRules& rules = {}) const;

    // Whether the display is built here; if not, the walk evaluates it.
    bool built_here() const { return built_here_; }

    // Evaluates the parts, then builds the display with each part's value
    // converted in the order the conversion of the walk's whole result
    // would take: the same errors, the same calls of `builtins.int` and
    // `builtins.set`. `expression_object` is the call's `expr`. A new
    // reference, or nullptr with the exception set.
    PyObject* build(const ParsedExpr& tree, PythonNames& names, PyObject* expression_object,
                    const PartsRules& rules = {}) const;

private:
    friend class DisplayPlanner;
    friend class DisplayBuilder;

    enum class StepKind : std::uint8_t { Part, Constant, List, Tuple, Dict };
    // A container of `count` elements or entries, whose children's steps
    // follow; the next part's value; or constant `count`.
    struct Step {
        StepKind kind;
        std::uint32_t count;
    };
    // A dict key, each dict's keys together; `object` once made, for a
    // text short enough to keep.
    struct Key {
        std::string_view text;
        PyObject* object = nullptr;
    };
    // A literal whose value the walk need not make: its object once made.
    struct Constant {
        ExprRef literal;
        PyObject* object = nullptr;
    };
    // A dict display: its keys, from `first_key` on. When it has keys and
    // they are all kept, each build copies a pattern dict of them, each
    // holding None (a copy of the table as it stands, with no key looked up
    // or inserted), and fills in the values; `pattern` once made. A pattern
    // not laid out as expected clears `copies_pattern`.
    struct DictDisplay {
        std::uint32_t first_key;
        bool copies_pattern;
        PyObject* pattern = nullptr;
    };

    PyObject* key_object(std::size_t index) const;
    PyObject* constant_object(const ExprArena& arena, std::size_t index) const;
    bool prepare_pattern(std::size_t dict, std::size_t key_count) const;

    bool built_here_ = false;
    std::vector<ExprRef> parts_;
    std::vector<Step> steps_;
    mutable std::vector<Key> keys_;
    mutable std::vector<Constant> constants_;
    mutable std::vector<DictDisplay> dicts_;  // in build order
};

}  // namespace bse
