// Where the walk finds the values of names: an interface that the layer
// above implements over its own form of the variables (the module, over the
// caller's dict, converting each value on its first lookup).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "../core/eval_error.h"
#include "../core/value.h"

namespace bse {

// A list, tuple, dict or set among the names that its source keeps
// unconverted, read only where a subscript reaches into it, so that
// `order['items'][0]['price']` converts one number, not the whole record.
// Views belong to their source and live while the evaluation runs.
class ContainerView {
public:
    // The item that `index` names, with the meaning and the errors of the
    // walk's own subscript (subscript.h): a view of it when it is a
    // container and `as_view` allows one; otherwise nullptr, and its value,
    // converted, in `item`.
    virtual Result<const ContainerView*> item(const Value& index, Value& item, bool as_view) const = 0;

protected:
    ~ContainerView() = default;
};

class NameSource {
public:
    // The value of `name`, or nullptr when there is none. `hint` belongs to
    // the source: the walk keeps one for each Name node of a tree and hands
    // it back on every lookup of that node, so that a source that stores
    // names by position finds a tree's names at once over many calls of the
    // same shape. Any hint must give the right answer. The value stays the
    // source's, alive and unchanged while the evaluation runs, except that
    // the walk may replace a long borrowed text in it by an equal text it
    // owns (see the walk's mention), so that later mentions share its bytes.
    virtual Value* find(std::string_view name, std::uint32_t& hint) = 0;

    // Where find returned nullptr for a name the source has but could not
    // convert (the stack ran short), the error to raise in place of an
    // undefined name; else none. Taken once.
    virtual std::unique_ptr<EvalError> take_find_error() { return nullptr; }

    // A view of the value of `name` where the source keeps it unconverted,
    // for a subscript to reach into; else nullptr, and find gives it.
    // `hint` as find's.
    virtual const ContainerView* find_view(std::string_view, std::uint32_t&) { return nullptr; }

protected:
    ~NameSource() = default;
};

}  // namespace bse
