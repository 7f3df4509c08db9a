#include "text_forms.h"

#include <optional>
#include <string_view>

#include "../core/limits.h"
#include "../core/stack_guard.h"
#include "../core/utf8.h"
#include "work_budget.h"

namespace bse {

namespace {

// The text of str() as it is built: at most MAX_TEXT_CHARS characters, and
// the digits of big integers charged to the work budget. Once either bound
// is hit, appends do nothing and the refusal is kept, so that a long
// container costs no more than its first MAX_TEXT_CHARS characters.
class BoundedText {
public:
    bool stopped() const { return refusal_.has_value(); }

    // A value nested deeper than the stack left can hold is refused as its
    // evaluation would have been, instead of overflowing the stack.
    bool out_of_stack() {
        if (!stack_exhausted()) return false;
        if (!stopped()) refusal_ = too_deeply_nested();
        return true;
    }

    // `write` appends ASCII to the text: punctuation, floats, machine integers.
    template <class Write>
    void add_ascii(Write write) {
        if (stopped()) return;
        const std::size_t before = text_.size();
        write(text_);
        count(text_.size() - before);
    }

    void add(std::string_view ascii) {
        add_ascii([&](std::string& text) { text += ascii; });
    }

    // A Str: its characters are counted only as far as the room left, so that
    // a long text from `names` is neither copied nor scanned to its end.
    void add_text(std::string_view utf8) {
        if (stopped()) return;
        const std::size_t room = max_chars() - chars_;
        if (count_chars_beyond(utf8, room)) return refuse_length();
        text_ += utf8;
        chars_ += count_chars(utf8);
    }

    // mpz_sizeinbase gives the digit count or one more: the text is refused
    // unwritten when even one digit fewer would not fit, and written (at most
    // one digit past the room) when it may fit, then measured exactly.
    void add_big(const Value& big) {
        if (stopped()) return;
        const BigInteger& integer = big.as_big();
        const std::size_t sign = integer.sign() < 0 ? 1 : 0;
        const std::size_t digits_bound = mpz_sizeinbase(integer.get(), 10);
        if (digits_bound - 1 + sign > max_chars() - chars_) return refuse_length();
        if (!spend_work(conversion_cost(words_of(big), digits_bound + sign))) {
            refusal_ = refused_work("str(" + message_decimal_text(big) + ")");
            return;
        }
        add_ascii([&](std::string& text) { append_decimal(text, big); });
    }

    Result<std::string> finish() {
        if (refusal_) return std::move(*refusal_);
        return std::move(text_);
    }

private:
    std::size_t max_chars() const { return max_chars_; }

    // Whether `utf8` has more than `room` characters, reading no further than
    // the character after the room.
    static bool count_chars_beyond(std::string_view utf8, std::size_t room) {
        if (utf8.size() <= room) return false;
        std::size_t chars = 0;
        for (unsigned char byte : utf8) {
            chars += (byte & 0xC0) != 0x80;
            if (chars > room) return true;
        }
        return false;
    }

    void count(std::size_t ascii_chars) {
        chars_ += ascii_chars;
        if (chars_ > max_chars()) refuse_length();
    }

    void refuse_length() {
        refusal_ = EvalError::with_message(ErrorKind::IterableTooLong,
                                           "Sorry, writing that out would make something too long.");
    }

    std::string text_;
    std::size_t chars_ = 0;
    // Read once: a text is built in many small pieces.
    const std::size_t max_chars_ = EvalContext::current().limits().text_chars;
    std::optional<EvalError> refusal_;
};

// Recurses once per level of the value (append_container).
void append_display(BoundedText& out, const Value& value);

// Inside a container a Str is quoted, as written, without escaping.
void append_element(BoundedText& out, const Value& value) {
    if (!value.is(ValueKind::Str)) return append_display(out, value);
    out.add("'");
    out.add_text(value.as_str());
    out.add("'");
}

void append_elements(BoundedText& out, const Elements& elements) {
    bool first = true;
    for (const Value& element : elements) {
        if (out.stopped()) return;
        if (!first) out.add(", ");
        first = false;
        append_element(out, element);
    }
}

void append_list(BoundedText& out, const Elements& elements) {
    out.add("[");
    append_elements(out, elements);
    out.add("]");
}

void append_tuple(BoundedText& out, const Elements& elements) {
    out.add("(");
    append_elements(out, elements);
    if (elements.size() == 1) out.add(",");
    out.add(")");
}

void append_set(BoundedText& out, const Elements& members) {
    if (members.empty()) {
        out.add("set()");
        return;
    }
    out.add("{");
    append_elements(out, members);
    out.add("}");
}

void append_dict(BoundedText& out, const Entries& entries) {
    out.add("{");
    bool first = true;
    for (const DictEntry& entry : entries) {
        if (out.stopped()) return;
        if (!first) out.add(", ");
        first = false;
        append_element(out, entry.key);
        out.add(": ");
        append_element(out, entry.value);
    }
    out.add("}");
}

// A container, a level deeper than the caller: the stack left is checked
// first.
void append_container(BoundedText& out, const Value& container) {
    if (out.out_of_stack()) [[unlikely]] return;
    if (container.is(ValueKind::Dict)) return append_dict(out, container.entries());
    if (container.is(ValueKind::Set)) return append_set(out, container.elements());
    if (container.is(ValueKind::Tuple)) return append_tuple(out, container.elements());
    append_list(out, container.elements());
}

void append_display(BoundedText& out, const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            out.add(value.as_bool() ? "True" : "False");
            return;
        case ValueKind::Int:
        case ValueKind::Int128:
            return out.add_ascii([&](std::string& text) { append_decimal(text, value); });
        case ValueKind::BigInt:
            return out.add_big(value);
        case ValueKind::Float:
            return out.add_ascii([&](std::string& text) { append_float(text, value.as_float()); });
        case ValueKind::Str:
            return out.add_text(value.as_str());
        case ValueKind::None:
            out.add("None");
            return;
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Dict:
        case ValueKind::Set:
            return append_container(out, value);
    }
}

}  // namespace

Result<std::string> display_text(const Value& value) {
    BoundedText out;
    append_display(out, value);
    return out.finish();
}

std::string quoted_echo(std::string_view text) {
    std::string quoted("'");
    std::size_t chars = 1;
    std::size_t pos = 0;
    while (pos < text.size() && chars < MESSAGE_ECHO_CHARS) {
        const std::size_t start = pos;
        decode_next(text, pos);
        quoted += text.substr(start, pos - start);
        ++chars;
    }
    if (chars < MESSAGE_ECHO_CHARS) quoted += '\'';
    return quoted;
}

}  // namespace bse
