// A display that is the whole result (`[a, b, (a, b)]`, `{'id': a, 'ok': a < b}`),
// built straight into Python objects: the walk evaluates only its parts.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "../core/value.h"
#include "../eval/names_table.h"
#include "../syntax/arena.h"

namespace bse {

// The parts of a display, in the order the walk evaluates them: the nodes
// that are not themselves displays built here, and their values; and for
// every child of a display built here, in the same order, whether it is one.
struct DisplayParts {
    static constexpr std::size_t LIMIT = 32;
    static constexpr std::size_t CHILD_LIMIT = 64;
    std::array<ExprRef, LIMIT> refs;
    std::array<Value, LIMIT> values;
    std::size_t count = 0;
    std::array<bool, CHILD_LIMIT> built_here;
    std::size_t children = 0;
};

// Whether `root` is a display built here, with its parts collected into
// `parts`. Lists and tuples qualify, and dicts whose keys are distinct text
// literals: for those Python's dict keeps exactly the entries the language's
// equality keeps, and inserting a key runs no code and cannot fail. Any
// other node, and a display nested deeper than a few levels, is a part; a
// display with more parts or children than DisplayParts holds is left to the
// walk.
bool collect_display_parts(const ExprArena& arena, ExprRef root, DisplayParts& parts);

// Evaluates the parts, then builds the display with each part's value
// converted in the order the conversion of the walk's whole result would
// take: the same errors, the same calls of `builtins.int` and
// `builtins.set`. `expression_object` is the call's `expr`. A new
// reference, or nullptr with the exception set.
PyObject* build_display(const ExprArena& arena, ExprRef root, DisplayParts& parts, const NamesTable& names,
                        PyObject* expression_object);

}  // namespace bse
