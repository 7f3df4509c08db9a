/*
 * Carries out Python's subscripts and slices on strings, lists, tuples and dicts, and builds the
 * errors these raise. A single index goes through item_in_place, which points at the stored item
 * of a list, tuple or dict; a character of a string has no stored item, so text_item builds one.
 * Both settle a sequence index in sequence_position, which turns it into a checked offset from the
 * front. A slice instead has its parts read as 64-bit words, fitted to the length by span_of and
 * copied out by take_span. Positions in strings count characters, while the text itself is stored
 * as bytes.
 */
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

const char* python_type_name(ValueKind kind) {
    switch (kind) {
        case ValueKind::Bool: return "bool";
        // The three integer representations are one type to Python, so messages must not tell them
        // apart.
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

[[gnu::cold]] EvalError not_subscriptable(const Value& container) { return not_subscriptable(container.kind()); }

// What Python calls a sequence in its messages.
const char* sequence_name(ValueKind kind) {
    // Meant for the three sequence kinds only: whatever is neither a string nor a list is called a
    // tuple.
    if (kind == ValueKind::Str) return "string";
    return kind == ValueKind::List ? "list" : "tuple";
}

[[gnu::cold]] EvalError wrong_index_type(ValueKind kind, const Value& index) {
    if (kind == ValueKind::Str)
        return python_error(ErrorKind::TypeError, std::string("string indices must be integers, not '") +
                                                      python_type_name(index.kind()) + "'");
    return python_error(ErrorKind::TypeError, std::string(sequence_name(kind)) +
                                                  " indices must be integers or slices, not " +
                                                  python_type_name(index.kind()));
}

// An index, or a part of a slice, as a machine word: a Bool counts as its
// int; an int beyond 64 bits is clamped to the bound of its sign (which
// only a slice accepts). Nothing for any other kind.
std::optional<std::int64_t> word_of(const Value& number, bool& clamped) {
    // Reset on each call, so that a caller may reuse its flag.
    clamped = false;
    switch (number.kind()) {
        case ValueKind::Bool: return number.as_bool() ? 1 : 0;
        case ValueKind::Int: return number.as_int();
        // Clamps without looking at the size, so it relies on an Int128 never holding a value that
        // would fit an Int. The same goes for BigInt below.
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
    // A character takes at least one byte, so the byte count plus the end entry is room enough.
    // For "aé", which is three bytes, the result is 0, 1, 3.
    starts.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(pos);
        decode_next(text, pos);
    }
    // The end offset lets the last character be measured like the others, as the distance to the
    // next start.
    starts.push_back(text.size());
    return starts;
}

// The characters of a text, for slicing: by byte when every character is
// one byte, else by the starts above.
class Characters {
public:
    // Keeps a view of the text's bytes, so the Value must outlive this object.
    explicit Characters(const Value& text) : text_(text.as_str()) {
        // An empty table means one byte per character. The two cases cannot be confused, since a
        // table that was built holds at least the end offset.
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

// Takes a string, list or tuple. Strings are measured in characters, so that negative indices and
// slice bounds count from the end as Python does.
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

// The position must already have passed sequence_position, since neither path checks it again.
// With equal character and byte counts the position is itself the byte offset; otherwise the text
// is decoded from its start.
Value character_item(const Value& text_value, std::size_t position) {
    const std::string_view text = text_value.as_str();
    if (text_value.text_chars() == text.size()) return Value::text(text.substr(position, 1));
    return Value::text(character_at(text, position));
}

Result<std::size_t> sequence_position(const Value& container, const Value& index) {
    return sequence_position(container.kind(), length_of(container), index);
}


// A text key is compared with the text keys alone, without the general
// equality's dispatch on both kinds: records are looked up by text.
DictEntry* entry_with_text(Entries& entries, std::string_view key) {
    for (DictEntry& entry : entries)
        if (entry.key.is(ValueKind::Str) && entry.key.as_str() == key) return &entry;
    return nullptr;
}

// A scan in entry order that costs time linear in the size of the dict. Keys that are not text
// need the general equality because values of different kinds can be equal, such as 1 and 1.0.
DictEntry* entry_with_key(Entries& entries, const Value& key) {
    if (key.is(ValueKind::Str)) return entry_with_text(entries, key.as_str());
    for (DictEntry& entry : entries)
        if (values_equal(entry.key, key)) return &entry;
    return nullptr;
}

Result<Value*> dict_item(Value& dict, const Value& key) {
    // Checked before the scan, so that an unhashable key is reported as such and not as a missing
    // one, even in an empty dict.
    if (std::optional<EvalError> refused = unhashable_key(key)) return std::move(*refused);
    if (DictEntry* found = entry_with_key(dict.entries(), key)) return &found->value;
    return missing_key(key);
}

// Python's PySlice_AdjustIndices: the start, stop and count of a slice of
// a sequence of `length`.
struct SliceSpan {
    std::int64_t start;
    std::int64_t step;
    std::int64_t count;
};

// Fits a written bound to the sequence. With length 5, -2 becomes 3; -7 becomes 0 going forwards
// and -1 going backwards; 9 becomes 5 forwards and 4 backwards. The -1 stands for the place before
// the first item, where a backward slice stops.
std::int64_t adjusted(std::int64_t bound, std::int64_t length, std::int64_t step) {
    if (bound < 0) {
        bound = bound < -length ? -1 : bound + length;
        if (bound < 0) return step < 0 ? -1 : 0;
        return bound;
    }
    if (bound >= length) return step < 0 ? length - 1 : length;
    return bound;
}

// Nothing is returned both for None and for a part of the wrong type, and only the latter sets the
// flag. None leaves the flag untouched, so the caller must start it as false. Clamping is ignored
// here because adjusted brings any bound back to the length.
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
    // The default stop of a backward slice is set directly to -1, because a written -1 passed
    // through adjusted would mean the last item.
    const std::int64_t stop = upper ? adjusted(*upper, length, step) : (step < 0 ? -1 : length);
    std::int64_t count = 0;
    // Rounds up without adding step to the distance, which could overflow for a huge step. From 1
    // to 8 by 3 gives 6 / 3 + 1 = 3 items: 1, 4 and 7.
    if (step > 0 && start < stop) count = (stop - start - 1) / step + 1;
    // The mirror image: length 5 with step -2 and no bounds runs from 4 to -1, giving 4 / 2 + 1 =
    // 3 items: 4, 2 and 0. Negating step is defined because slice keeps it above the lowest word.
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
    // Charged before the reserve, so that a refused slice allocates no elements.
    if (!spend_memory(static_cast<std::uint64_t>(span.count) * sizeof(Value))) return refused_memory();
    Elements taken;
    taken.reserve(static_cast<std::size_t>(span.count));
    for (std::int64_t i = 0, at = span.start; i < span.count; ++i, at += span.step)
        taken.push_back(clone(container.elements()[static_cast<std::size_t>(at)]));
    return container.is(ValueKind::List) ? Value::list(std::move(taken)) : Value::tuple(std::move(taken));
}

}  // namespace

EvalError not_subscriptable(ValueKind kind) {
    return python_error(ErrorKind::TypeError, std::string("'") + python_type_name(kind) + "' object is not subscriptable");
}

Result<std::size_t> sequence_position(ValueKind kind, std::int64_t length, const Value& index) {
    bool clamped = false;
    const std::optional<std::int64_t> word = word_of(index, clamped);
    if (!word) return wrong_index_type(kind, index);
    // Must come before the arithmetic below: a clamped word is not the index that was written, and
    // only a slice can use it.
    if (clamped) return python_error(ErrorKind::IndexError, "cannot fit 'int' into an index-sized integer");
    // With length 3, -1 becomes 2, while -4 becomes -1 and fails the range check. The sum cannot
    // overflow, as a negative word is added to a length that is not negative.
    const std::int64_t position = *word < 0 ? *word + length : *word;
    if (position < 0 || position >= length)
        return python_error(ErrorKind::IndexError, std::string(sequence_name(kind)) + " index out of range");
    return static_cast<std::size_t>(position);
}

namespace {

// A key Python could not hash.
bool is_unhashable(const Value& key) {
    if (key.is(ValueKind::List) || key.is(ValueKind::Dict) || key.is(ValueKind::Set)) return true;
    if (!key.is(ValueKind::Tuple)) return false;
    // Looks into nested tuples, so (1, (2, [3])) is refused for the list inside it.
    return std::any_of(key.elements().begin(), key.elements().end(), is_unhashable);
}

}  // namespace

std::optional<EvalError> unhashable_container_key(const Value& key) {
    if (!is_unhashable(key)) return std::nullopt;
    return python_error(ErrorKind::TypeError, std::string("unhashable type: '") + python_type_name(key.kind()) + "'");
}

EvalError missing_key(const Value& key) {
    EvalError missing = python_error(ErrorKind::KeyError, "");
    // The error owns a copy of the key, since the caller's key may be gone by the time the error
    // is reported.
    missing.key = std::make_shared<const Value>(clone(key));
    return missing;
}

// The pointer leads into the container itself, so it holds only while the container lives and its
// items are not moved.
Result<Value*> item_in_place(Value& container, const Value& index) {
    switch (container.kind()) {
        case ValueKind::Str:
            // Success without an item, as distinct from an error; the index has not been checked
            // at this point, and text_item does that.
            return nullptr;
        case ValueKind::List:
        case ValueKind::Tuple: {
            Result<std::size_t> position = sequence_position(container, index);
            if (!position.ok()) return position.pass_on<Value*>();
            return &container.elements()[position.value()];
        }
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

Result<Value> text_item(const Value& text, const Value& index) {
    Result<std::size_t> position = sequence_position(text, index);
    if (!position.ok()) return position.pass_on<Value>();
    return character_item(text, position.value());
}

Result<Value> slice(const Value& container, const Value& lower, const Value& upper, const Value& step) {
    // Python takes a slice of a dict as a lookup with the slice as key, hence this message and not
    // the one for objects without subscripts.
    if (container.is(ValueKind::Dict)) return python_error(ErrorKind::TypeError, "unhashable type: 'slice'");
    if (!container.is(ValueKind::Str) && !container.is(ValueKind::List) && !container.is(ValueKind::Tuple))
        return not_subscriptable(container);
    bool wrong_lower = false;
    bool wrong_upper = false;
    bool wrong_step = false;
    const std::optional<std::int64_t> low = part_of(lower, wrong_lower);
    const std::optional<std::int64_t> high = part_of(upper, wrong_upper);
    const std::optional<std::int64_t> stride = part_of(step, wrong_step);
    // Types are judged for all three parts before the zero step, so a wrong bound together with a
    // step of 0 raises the TypeError.
    if (wrong_lower || wrong_upper || wrong_step)
        return python_error(ErrorKind::TypeError, "slice indices must be integers or None or have an __index__ method");
    if (stride && *stride == 0) return python_error(ErrorKind::ValueError, "slice step cannot be zero");
    // A step of the lowest word is as good as one past it: one item at most.
    const std::int64_t step_word = stride ? std::max(*stride, -std::numeric_limits<std::int64_t>::max()) : 1;
    return take_span(container, span_of(length_of(container), low, high, step_word));
}

}  // namespace bse
