#include "subscript.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../core/utf8.h"
#include "compare.h"
#include "work_budget.h"

namespace bse {

namespace {

const char* python_type_name(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool: return "bool";
        case ValueKind::Int:
        case ValueKind::Int128:
        case ValueKind::BigInt: return "int";
        case ValueKind::Float: return "float";
        case ValueKind::None: return "NoneType";
        case ValueKind::Str: return "str";
        case ValueKind::List: return "list";
        case ValueKind::Tuple: return "tuple";
        case ValueKind::Dict: return "dict";
        case ValueKind::Set: return "set";
    }
    return "object";
}

[[gnu::cold]] EvalError python_error(ErrorKind kind, std::string message) {
    return EvalError::with_message(kind, std::move(message));
}

[[gnu::cold]] EvalError not_subscriptable(const Value& container) {
    return python_error(ErrorKind::TypeError, std::string("'") + python_type_name(container) + "' object is not subscriptable");
}

// What Python calls a sequence in its messages.
const char* sequence_name(const Value& container) {
    if (container.is(ValueKind::Str)) return "string";
    return container.is(ValueKind::List) ? "list" : "tuple";
}

[[gnu::cold]] EvalError wrong_index_type(const Value& container, const Value& index) {
    if (container.is(ValueKind::Str))
        return python_error(ErrorKind::TypeError, std::string("string indices must be integers, not '") +
                                                      python_type_name(index) + "'");
    return python_error(ErrorKind::TypeError, std::string(sequence_name(container)) +
                                                  " indices must be integers or slices, not " + python_type_name(index));
}

// An index, or a part of a slice, as a machine word: a Bool counts as its
// int; an int beyond 64 bits is clamped to the bound of its sign (which
// only a slice accepts). Nothing for any other kind.
std::optional<std::int64_t> word_of(const Value& number, bool& clamped) {
    clamped = false;
    switch (number.kind()) {
        case ValueKind::Bool: return number.as_bool() ? 1 : 0;
        case ValueKind::Int: return number.as_int();
        case ValueKind::Int128:
            clamped = true;
            return number.as_int128() < 0 ? std::numeric_limits<std::int64_t>::min()
                                          : std::numeric_limits<std::int64_t>::max();
        case ValueKind::BigInt:
            clamped = true;
            return number.as_big().sign() < 0 ? std::numeric_limits<std::int64_t>::min()
                                              : std::numeric_limits<std::int64_t>::max();
        case ValueKind::Float:
        case ValueKind::None:
        case ValueKind::Str:
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Dict:
        case ValueKind::Set:
            break;
    }
    return std::nullopt;
}

// The byte offset where each character of a text starts, and its end.
std::vector<std::size_t> character_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    starts.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(pos);
        decode_next(text, pos);
    }
    starts.push_back(text.size());
    return starts;
}

// The characters of a text, for slicing: by byte when every character is
// one byte, else by the starts above.
class Characters {
public:
    explicit Characters(const Value& text) : text_(text.as_str()) {
        if (text.text_chars() != text_.size()) starts_ = character_starts(text_);
    }
    std::string_view at(std::int64_t i) const {
        if (starts_.empty()) return text_.substr(static_cast<std::size_t>(i), 1);
        const auto index = static_cast<std::size_t>(i);
        return text_.substr(starts_[index], starts_[index + 1] - starts_[index]);
    }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

std::int64_t length_of(const Value& container) {
    if (container.is(ValueKind::Str)) return static_cast<std::int64_t>(container.text_chars());
    return static_cast<std::int64_t>(container.elements().size());
}

// Character `index` of a text that has more: a scan to it, with no table of
// every character's start.
std::string_view character_at(std::string_view text, std::size_t index) {
    std::size_t pos = 0;
    for (; index > 0; --index) decode_next(text, pos);
    const std::size_t start = pos;
    decode_next(text, pos);
    return text.substr(start, pos - start);
}

Result<Value> item_at(const Value& container, std::int64_t index) {
    const auto position = static_cast<std::size_t>(index);
    if (!container.is(ValueKind::Str)) return clone(container.elements()[position]);
    const std::string_view text = container.as_str();
    if (container.text_chars() == text.size()) return Value::text(text.substr(position, 1));
    return Value::text(character_at(text, position));
}

Result<Value> sequence_item(const Value& container, const Value& index) {
    bool clamped = false;
    const std::optional<std::int64_t> word = word_of(index, clamped);
    if (!word) return wrong_index_type(container, index);
    if (clamped) return python_error(ErrorKind::IndexError, "cannot fit 'int' into an index-sized integer");
    const std::int64_t length = length_of(container);
    const std::int64_t position = *word < 0 ? *word + length : *word;
    if (position < 0 || position >= length)
        return python_error(ErrorKind::IndexError, std::string(sequence_name(container)) + " index out of range");
    return item_at(container, position);
}

// A key Python could not hash.
bool is_unhashable(const Value& key) {
    if (key.is(ValueKind::List) || key.is(ValueKind::Dict) || key.is(ValueKind::Set)) return true;
    if (!key.is(ValueKind::Tuple)) return false;
    return std::any_of(key.elements().begin(), key.elements().end(), is_unhashable);
}

Result<Value> dict_item(const Value& dict, const Value& key) {
    if (is_unhashable(key))
        return python_error(ErrorKind::TypeError, std::string("unhashable type: '") + python_type_name(key) + "'");
    for (const DictEntry& entry : dict.entries())
        if (values_equal(entry.key, key)) return clone(entry.value);
    EvalError missing = python_error(ErrorKind::KeyError, "");
    missing.key = std::make_shared<const Value>(clone(key));
    return missing;
}

// Python's PySlice_AdjustIndices: the start, stop and count of a slice of
// a sequence of `length`.
struct SliceSpan {
    std::int64_t start;
    std::int64_t step;
    std::int64_t count;
};

std::int64_t adjusted(std::int64_t bound, std::int64_t length, std::int64_t step) {
    if (bound < 0) {
        bound = bound < -length ? -1 : bound + length;
        if (bound < 0) return step < 0 ? -1 : 0;
        return bound;
    }
    if (bound >= length) return step < 0 ? length - 1 : length;
    return bound;
}

std::optional<std::int64_t> part_of(const Value& part, bool& wrong) {
    bool clamped = false;
    if (part.is(ValueKind::None)) return std::nullopt;
    const std::optional<std::int64_t> word = word_of(part, clamped);
    wrong = !word;
    return word;
}

SliceSpan span_of(std::int64_t length, std::optional<std::int64_t> lower, std::optional<std::int64_t> upper,
                  std::int64_t step) {
    const std::int64_t start = lower ? adjusted(*lower, length, step) : (step < 0 ? length - 1 : 0);
    const std::int64_t stop = upper ? adjusted(*upper, length, step) : (step < 0 ? -1 : length);
    std::int64_t count = 0;
    if (step > 0 && start < stop) count = (stop - start - 1) / step + 1;
    if (step < 0 && stop < start) count = (start - stop - 1) / -step + 1;
    return {start, step, count};
}

Result<Value> take_span(const Value& container, const SliceSpan& span) {
    if (container.is(ValueKind::Str)) {
        const Characters characters(container);
        std::string taken;
        for (std::int64_t i = 0, at = span.start; i < span.count; ++i, at += span.step) taken += characters.at(at);
        if (!spend_memory(taken.size())) return refused_memory();
        return Value::text(taken);
    }
    if (!spend_memory(static_cast<std::uint64_t>(span.count) * sizeof(Value))) return refused_memory();
    Elements taken;
    taken.reserve(static_cast<std::size_t>(span.count));
    for (std::int64_t i = 0, at = span.start; i < span.count; ++i, at += span.step)
        taken.push_back(clone(container.elements()[static_cast<std::size_t>(at)]));
    return container.is(ValueKind::List) ? Value::list(std::move(taken)) : Value::tuple(std::move(taken));
}

}  // namespace

Result<Value> subscript(const Value& container, const Value& index) {
    switch (container.kind()) {
        case ValueKind::Str:
        case ValueKind::List:
        case ValueKind::Tuple:
            return sequence_item(container, index);
        case ValueKind::Dict:
            return dict_item(container, index);
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Int128:
        case ValueKind::BigInt:
        case ValueKind::Float:
        case ValueKind::None:
        case ValueKind::Set:
            break;
    }
    return not_subscriptable(container);
}

Result<Value> slice(const Value& container, const Value& lower, const Value& upper, const Value& step) {
    if (container.is(ValueKind::Dict)) return python_error(ErrorKind::TypeError, "unhashable type: 'slice'");
    if (!container.is(ValueKind::Str) && !container.is(ValueKind::List) && !container.is(ValueKind::Tuple))
        return not_subscriptable(container);
    bool wrong_lower = false;
    bool wrong_upper = false;
    bool wrong_step = false;
    const std::optional<std::int64_t> low = part_of(lower, wrong_lower);
    const std::optional<std::int64_t> high = part_of(upper, wrong_upper);
    const std::optional<std::int64_t> stride = part_of(step, wrong_step);
    if (wrong_lower || wrong_upper || wrong_step)
        return python_error(ErrorKind::TypeError, "slice indices must be integers or None or have an __index__ method");
    if (stride && *stride == 0) return python_error(ErrorKind::ValueError, "slice step cannot be zero");
    // A step of the lowest word is as good as one past it: one item at most.
    const std::int64_t step_word = stride ? std::max(*stride, -std::numeric_limits<std::int64_t>::max()) : 1;
    return take_span(container, span_of(length_of(container), low, high, step_word));
}

}  // namespace bse
