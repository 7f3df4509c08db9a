#include "display.h"

#include <cstdint>
#include <cstring>
#include <span>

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

// The str objects of dict display keys, kept between calls as the
// interpreter keeps a code object's constants, so that their hashes stay
// cached. A slot is chosen by where the key's text lies in its tree, and a
// kept str is used only when its characters are that text: a tree freed and
// another built at the same place cannot be mistaken for it. One table for
// the process, used only with the interpreter lock held (the module refuses
// free-threaded builds and a second interpreter), and never destroyed: a
// destructor at exit would run without the lock.
class KeyTexts {
public:
    // A new reference to the str of `text`, or nullptr with the error set.
    PyObject* text_object(std::string_view text) {
        if (text.size() > KEPT_TEXT_BYTES) return text_to_python(text);
        Slot& slot = slots_[slot_index(text.data())];
        if (slot.object && holds(slot.object, text)) return Py_NewRef(slot.object);
        PyObject* object = text_to_python(text);
        if (!object || !PyUnicode_IS_COMPACT_ASCII(object)) return object;
        Py_XSETREF(slot.object, Py_NewRef(object));  // a str's release runs no Python code
        return object;
    }

private:
    static constexpr std::size_t SLOTS = 1024;
    static constexpr std::size_t KEPT_TEXT_BYTES = 64;

    struct Slot {
        PyObject* object = nullptr;  // an ASCII str
    };

    static std::size_t slot_index(const char* text) {
        const auto address = reinterpret_cast<std::uintptr_t>(text);
        return (address ^ address >> 10) % SLOTS;
    }

    static bool holds(PyObject* ascii, std::string_view text) {
        return static_cast<std::size_t>(PyUnicode_GET_LENGTH(ascii)) == text.size() &&
               std::memcmp(PyUnicode_DATA(ascii), text.data(), text.size()) == 0;
    }

    std::array<Slot, SLOTS> slots_{};
};

KeyTexts& key_texts() {
    static KeyTexts* texts = new KeyTexts();
    return *texts;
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

bool built_here(const ExprArena& arena, const Expr& node, int level) {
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

// The children whose values the display holds: a dict's values (its keys
// are literals), the elements of the rest.
std::span<const ExprRef> held_children(const ExprArena& arena, const Expr& display) {
    return display.kind == ExprKind::Dict ? arena.values(display) : arena.items(display);
}

// In the walk's order: a dict's key before its value, and the keys are
// literals, whose evaluation does nothing.
bool collect(const ExprArena& arena, const Expr& display, int level, DisplayParts& parts) {
    for (ExprRef ref : held_children(arena, display)) {
        const Expr& child = arena.resolve(ref);
        if (parts.children == DisplayParts::CHILD_LIMIT) return false;
        const bool built = built_here(arena, child, level + 1);
        parts.built_here[parts.children++] = built;
        if (built) {
            if (!collect(arena, child, level + 1, parts)) return false;
            continue;
        }
        if (parts.count == DisplayParts::LIMIT) return false;
        parts.refs[parts.count++] = ref;
    }
    return true;
}

// Walks the display's shape as `collect` did, taking its decisions and the
// converted parts in the same order.
class Builder {
public:
    Builder(const ExprArena& arena, DisplayParts& parts) : arena_(arena), parts_(parts) {}

    PyObject* build(const Expr& display) {
        switch (display.kind) {
            case ExprKind::List:
                return build_sequence<SequenceKind::List>(display);
            case ExprKind::Tuple:
                return build_sequence<SequenceKind::Tuple>(display);
            case ExprKind::Dict:
                return build_dict(display);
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
        PyErr_SetString(PyExc_SystemError, "not a display built here");
        return nullptr;
    }

private:
    PyObject* child(ExprRef ref) {
        if (parts_.built_here[next_child_++]) return build(arena_.resolve(ref));
        return to_python(parts_.values[next_part_++]);
    }

    template <SequenceKind KIND>
    PyObject* build_sequence(const Expr& display) {
        const std::span<const ExprRef> elements = arena_.items(display);
        return new_sequence<KIND>(elements.size(), [&](std::size_t i) { return child(elements[i]); });
    }

    PyObject* build_dict(const Expr& display) {
        const std::span<const ExprRef> keys = arena_.items(display);
        const std::span<const ExprRef> values = arena_.values(display);
        PyObject* dict = _PyDict_NewPresized(static_cast<Py_ssize_t>(keys.size()));
        if (!dict) return nullptr;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            PyObject* key = key_texts().text_object(arena_.literal_text(arena_.resolve(keys[i])));
            PyObject* value = key ? child(values[i]) : nullptr;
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

    const ExprArena& arena_;
    DisplayParts& parts_;
    std::size_t next_part_ = 0;
    std::size_t next_child_ = 0;
};

}  // namespace

bool collect_display_parts(const ExprArena& arena, ExprRef root, DisplayParts& parts) {
    const Expr& display = arena.resolve(root);
    return built_here(arena, display, 0) && collect(arena, display, 0, parts);
}

PyObject* build_display(const ExprArena& arena, ExprRef root, DisplayParts& parts, const NamesTable& names,
                        PyObject* expression_object) {
    Result<bool> evaluated =
        evaluate_each(arena, std::span<const ExprRef>(parts.refs.data(), parts.count), parts.values.data(), names);
    if (!evaluated.ok()) {
        raise_eval_error(evaluated.take_error(), expression_object);
        return nullptr;
    }
    const ResultConversion conversion;
    return Builder(arena, parts).build(arena.resolve(root));
}

}  // namespace bse
