// Where the walk finds the values of names: an interface that the layer
// above implements over its own form of the variables (the module, over the
// caller's dict, converting each value on its first lookup).
#pragma once

#include <cstdint>
#include <string_view>

#include "../core/value.h"

namespace bse {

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

protected:
    ~NameSource() = default;
};

}  // namespace bse
