#include "value.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "utf8.h"

namespace bse {

// The header in front of a long owned text's bytes.
struct Value::TextBlock {
    static constexpr std::size_t UNCOUNTED = std::numeric_limits<std::size_t>::max();

    std::size_t references;
    std::size_t capacity;
    std::size_t chars;  // code points, or UNCOUNTED until first asked for
    std::uint64_t hash;
    bool hashed;

    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    static TextBlock* of(const char* bytes) { return reinterpret_cast<TextBlock*>(const_cast<char*>(bytes)) - 1; }
    static char* allocate(std::size_t capacity) {
        void* raw = ::operator new(sizeof(TextBlock) + capacity);
        return (new (raw) TextBlock{1, capacity, UNCOUNTED, 0, false})->bytes();
    }
};

Value Value::big(BigInteger&& b) {
    Value v;
    v.payload_.big = new BigInteger(std::move(b));
    v.header_ = header(ValueKind::BigInt);
    return v;
}

Value Value::text(std::string_view s) {
    Value v;
    if (s.size() <= INLINE_TEXT_BYTES) {
        v.payload_.words[0] = v.payload_.words[1] = 0;
        if (!s.empty()) std::memcpy(v.payload_.inline_text, s.data(), s.size());
        v.header_ = header(ValueKind::Str, TextStorage::Inline, s.size());
    } else {
        char* bytes = TextBlock::allocate(s.size());
        std::memcpy(bytes, s.data(), s.size());
        v.payload_.text = HeapText{bytes, s.size()};
        v.header_ = header(ValueKind::Str, TextStorage::Heap);
    }
    return v;
}

Value Value::joined_text(std::string_view a, std::string_view b) {
    Value v;
    const std::size_t size = a.size() + b.size();
    char* bytes;
    if (size <= INLINE_TEXT_BYTES) {
        v.payload_.words[0] = v.payload_.words[1] = 0;
        v.header_ = header(ValueKind::Str, TextStorage::Inline, size);
        bytes = v.payload_.inline_text;
    } else {
        bytes = TextBlock::allocate(size);
        v.payload_.text = HeapText{bytes, size};
        v.header_ = header(ValueKind::Str, TextStorage::Heap);
    }
    if (!a.empty()) std::memcpy(bytes, a.data(), a.size());
    if (!b.empty()) std::memcpy(bytes + a.size(), b.data(), b.size());
    return v;
}

// The copies double: a few copies of growing blocks, at the speed of
// memory, instead of one short append per repetition.
Value Value::repeated_text(std::string_view unit, std::size_t times, std::size_t chars) {
    const std::size_t size = unit.size() * times;
    if (size <= INLINE_TEXT_BYTES) {
        std::string repeated;
        for (std::size_t i = 0; i < times; ++i) repeated += unit;
        return Value::text(repeated);
    }
    char* bytes = TextBlock::allocate(size);
    std::memcpy(bytes, unit.data(), unit.size());
    for (std::size_t filled = unit.size(); filled < size;) {
        const std::size_t copied = std::min(filled, size - filled);
        std::memcpy(bytes + filled, bytes, copied);
        filled += copied;
    }
    TextBlock::of(bytes)->chars = chars;
    Value v;
    v.payload_.text = HeapText{bytes, size};
    v.header_ = header(ValueKind::Str, TextStorage::Heap);
    return v;
}

Value Value::owned_text(const Value& text) {
    if (text.text_storage() == TextStorage::Heap) return clone_deep(text);
    return Value::text(text.as_str());
}

bool Value::is_shared_text() const {
    return kind() == ValueKind::Str && text_storage() == TextStorage::Heap &&
           TextBlock::of(payload_.text.data)->references > 1;
}

std::uint64_t Value::text_hash(std::uint64_t (*hash_of)(std::string_view)) const {
    if (text_storage() != TextStorage::Heap) return hash_of(as_str());
    TextBlock* block = TextBlock::of(payload_.text.data);
    if (!block->hashed) {
        block->hash = hash_of(as_str());
        block->hashed = true;
    }
    return block->hash;
}

std::size_t Value::text_chars() const {
    if (text_storage() != TextStorage::Heap) return count_chars(as_str());
    TextBlock* block = TextBlock::of(payload_.text.data);
    if (block->chars == TextBlock::UNCOUNTED) block->chars = count_chars(as_str());
    return block->chars;
}

// The code points of a text and `more`, when the text's own are known.
std::size_t Value::chars_after_append(std::string_view more) const {
    if (text_storage() != TextStorage::Heap) return TextBlock::UNCOUNTED;
    const std::size_t chars = TextBlock::of(payload_.text.data)->chars;
    return chars == TextBlock::UNCOUNTED ? chars : chars + count_chars(more);
}

void Value::append_text(std::string_view more) {
    assert(kind() == ValueKind::Str);
    if (more.empty()) return;
    const std::size_t chars = chars_after_append(more);
    const std::string_view current = as_str();
    const std::size_t size = current.size() + more.size();
    if (text_storage() == TextStorage::Heap) {
        TextBlock* block = TextBlock::of(payload_.text.data);
        if (block->references == 1 && block->capacity >= size) {
            std::memcpy(block->bytes() + current.size(), more.data(), more.size());
            payload_.text.size = size;
            block->chars = chars;
            block->hashed = false;
            return;
        }
    }
    if (size <= INLINE_TEXT_BYTES) {
        *this = Value::joined_text(current, more);
        return;
    }
    // Room to double, so that a long chain of appends copies each byte a
    // bounded number of times.
    char* bytes = TextBlock::allocate(std::max(size, 2 * current.size()));
    std::memcpy(bytes, current.data(), current.size());
    std::memcpy(bytes + current.size(), more.data(), more.size());
    TextBlock::of(bytes)->chars = chars;
    release();
    payload_.text = HeapText{bytes, size};
    header_ = header(ValueKind::Str, TextStorage::Heap);
}

Value Value::sequence(ValueKind kind, Elements&& elements) {
    Value v;
    v.payload_.elements = new Elements(std::move(elements));
    v.header_ = header(kind);
    return v;
}

Value Value::dict(Entries&& entries) {
    Value v;
    v.payload_.entries = new Entries(std::move(entries));
    v.header_ = header(ValueKind::Dict);
    return v;
}

void Value::release_heap() noexcept {
    switch (kind()) {
        case ValueKind::BigInt:
            delete payload_.big;
            return;
        case ValueKind::Str:
            // Only heap texts get here.
            if (TextBlock* block = TextBlock::of(payload_.text.data); --block->references == 0) ::operator delete(block);
            return;
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
        case ValueKind::Dict:
            return release_container();
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Int128:
        case ValueKind::Float:
        case ValueKind::None:
            return;
    }
}

// The container and its items, by the destructors of its vector.
void Value::free_container() noexcept {
    if (kind() == ValueKind::Dict) {
        delete payload_.entries;
    } else {
        delete payload_.elements;
    }
    header_ = header(ValueKind::None);
}

namespace {

// A container with elements or entries: freeing or copying it goes a level
// deeper.
bool holds_items(const Value& value) {
    if (!value.is_container()) return false;
    return value.is(ValueKind::Dict) ? !value.entries().empty() : !value.elements().empty();
}

// Drops a sequence's elements from the last back, up to one that holds
// items; returns its slot, or nothing once the sequence is empty.
Value* drop_elements_to_nested(Elements& elements) {
    while (!elements.empty()) {
        Value& last = elements.back();
        if (holds_items(last)) return &last;
        elements.pop_back();
    }
    return nullptr;
}

// The same for a dict's entries; the slot returned is always a value's: a
// key that holds items is moved there first, beside a value that does not.
Value* drop_entries_to_nested(Entries& entries) {
    while (!entries.empty()) {
        DictEntry& last = entries.back();
        if (holds_items(last.value)) return &last.value;
        if (holds_items(last.key)) {
            std::swap(last.key, last.value);
            return &last.value;
        }
        entries.pop_back();
    }
    return nullptr;
}

Value* drop_to_nested(Value& container) {
    if (container.is(ValueKind::Dict)) return drop_entries_to_nested(container.entries());
    return drop_elements_to_nested(container.elements());
}

// The slot drop_to_nested returned last: the last element, or the last
// entry's value.
Value& last_slot(Value& container) {
    if (container.is(ValueKind::Dict)) return container.entries().back().value;
    return container.elements().back();
}

void drop_last(Value& container) {
    if (container.is(ValueKind::Dict)) {
        container.entries().pop_back();
    } else {
        container.elements().pop_back();
    }
}

// Containers on this thread being freed by the destructors of their
// parents' vectors, around the one being freed.
thread_local std::size_t containers_freeing = 0;

// Beyond this many, freeing goes on by the loop of release_deep_container.
// The destructors are faster for the small values that make up most of
// what is freed, and this many levels of their frames are a few kilobytes
// whatever the compiler (STACK_MARGIN_BYTES, stack_guard.h, is 128 KB).
constexpr std::size_t RECURSIVE_FREE_LEVELS = 8;

}  // namespace

void Value::release_container() noexcept {
    if (containers_freeing >= RECURSIVE_FREE_LEVELS) return release_deep_container();
    ++containers_freeing;
    free_container();
    --containers_freeing;
}

// Freeing that recurses through nothing and takes no memory, so that no
// depth of nesting can exhaust the stack: a container is emptied from its
// last item back, and an item that is a container with items of its own is
// taken out and emptied first, its parent kept in the slot the item left and
// taken back from there once the item is freed. An item dropped holds no
// items (a scalar, a text, a big integer, an empty container), so dropping
// it goes one call deeper at most.
void Value::release_deep_container() noexcept {
    Value current;
    current.steal(*this);
    Value parent;  // None above the top; below it, a container whose last slot holds its own parent
    parent.payload_.words[0] = parent.payload_.words[1] = 0;  // copied below as a whole
    for (;;) {
        if (Value* nested = drop_to_nested(current)) {
            Value child;
            child.steal(*nested);
            nested->steal(parent);
            parent.steal(current);
            current.steal(child);
            continue;
        }
        current.free_container();
        if (parent.is(ValueKind::None)) return;
        current.steal(parent);
        parent.steal(last_slot(current));
        drop_last(current);
    }
}

Value Value::empty_copy(const Value& container) {
    if (container.is(ValueKind::Dict)) {
        Entries entries;
        entries.reserve(container.entries().size());
        return Value::dict(std::move(entries));
    }
    Elements elements;
    elements.reserve(container.elements().size());
    return Value::sequence(container.kind(), std::move(elements));
}

namespace {

// Containers copied as empty shells, each with the original it is to be
// filled from. A shell lives in a slot of its parent's copy, whose vector
// was made with room for all its items, so the slot never moves.
using Unfilled = std::vector<std::pair<const Value*, Value*>>;

void note_unfilled(Unfilled& unfilled, const Value& item, Value& slot) {
    if (holds_items(item)) unfilled.emplace_back(&item, &slot);
}

}  // namespace

Value Value::item_copy(const Value& item) { return item.is_container() ? empty_copy(item) : clone(item); }

// Copying recurses through nothing either: every nested container is first
// copied as an empty shell, and filled later from the list of those unfilled.
Value Value::clone_container(const Value& container) {
    Value copy = empty_copy(container);
    Unfilled unfilled;
    note_unfilled(unfilled, container, copy);
    while (!unfilled.empty()) {
        const auto [original, shell] = unfilled.back();
        unfilled.pop_back();
        if (original->is(ValueKind::Dict)) {
            for (const DictEntry& entry : original->entries()) {
                DictEntry& made = shell->entries().emplace_back(DictEntry{item_copy(entry.key), item_copy(entry.value)});
                note_unfilled(unfilled, entry.key, made.key);
                note_unfilled(unfilled, entry.value, made.value);
            }
            continue;
        }
        for (const Value& element : original->elements())
            note_unfilled(unfilled, element, shell->elements().emplace_back(item_copy(element)));
    }
    return copy;
}

Value clone_deep(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Int128:
        case ValueKind::Float:
        case ValueKind::None:
            return value.copy_words();
        case ValueKind::BigInt:
            return Value::big(BigInteger(value.as_big()));
        case ValueKind::Str:
            switch (value.text_storage()) {
                case Value::TextStorage::Inline:
                    return value.copy_words();
                case Value::TextStorage::Heap:
                    ++Value::TextBlock::of(value.payload_.text.data)->references;
                    return value.copy_words();
                case Value::TextStorage::Borrowed:
                    return Value::text(value.as_str());
            }
            return Value();
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
        case ValueKind::Dict:
            return Value::clone_container(value);
    }
    return Value();
}

bool is_truthy(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool();
        case ValueKind::Int:
            return value.as_int() != 0;
        case ValueKind::Int128:
            return value.as_int128() != 0;
        case ValueKind::BigInt:
            return value.as_big().sign() != 0;
        case ValueKind::Float:
            return value.as_float() != 0.0;  // NaN compares unequal, so it is true
        case ValueKind::Str:
            return !value.as_str().empty();
        case ValueKind::None:
            return false;
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
            return !value.elements().empty();
        case ValueKind::Dict:
            return !value.entries().empty();
    }
    return false;
}

std::optional<BigInteger> to_big_integer(const Value& value) {
    switch (number_tier(value)) {
        case NumberTier::Word:
            return BigInteger(value.small_int());
        case NumberTier::DoubleWord:
            return BigInteger(value.as_int128());
        case NumberTier::Big:
            return value.as_big();
        case NumberTier::Float:
        case NumberTier::NotANumber:
            return std::nullopt;
    }
    return std::nullopt;
}

double int128_to_double(int128 value) {
    // libgcc's conversion rounds to nearest, ties to even.
    return static_cast<double>(value);
}

double big_integer_to_double(const BigInteger& value) {
    const std::size_t bits = value.bit_length();
    if (bits == 0) return 0.0;
    mpz_srcptr z = value.get();
    double magnitude;
    if (bits <= 64) {
        magnitude = static_cast<double>(static_cast<std::uint64_t>(mpz_getlimbn(z, 0)));
    } else {
        // Keep the top 64 bits and fold every discarded bit into the lowest
        // kept one (a sticky bit), so that one rounding of the 64-bit integer
        // rounds the whole magnitude correctly.
        const std::size_t shift = bits - 64;
        mpz_t top;
        mpz_init(top);
        mpz_tdiv_q_2exp(top, z, shift);
        std::uint64_t head = mpz_getlimbn(top, 0);
        mpz_clear(top);
        if (mpz_scan1(z, 0) < shift) head |= 1;
        if (shift > 1024) {
            magnitude = std::numeric_limits<double>::infinity();
        } else {
            magnitude = std::ldexp(static_cast<double>(head), static_cast<int>(shift));
        }
    }
    return value.sign() < 0 ? -magnitude : magnitude;
}

std::optional<double> to_double(const Value& value) {
    // On the kind itself, not on number_tier: a Bool and an Int apart read
    // their payload without small_int()'s test, on every float operation.
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool() ? 1.0 : 0.0;
        case ValueKind::Int:
            return static_cast<double>(value.as_int());
        case ValueKind::Int128:
            return int128_to_double(value.as_int128());
        case ValueKind::BigInt:
            return big_integer_to_double(value.as_big());
        case ValueKind::Float:
            return value.as_float();
        case ValueKind::Str:
        case ValueKind::None:
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Dict:
        case ValueKind::Set:
            return std::nullopt;
    }
    return std::nullopt;
}

Value normalize_integer(int128 integer) noexcept {
    if (integer >= std::numeric_limits<std::int64_t>::min() && integer <= std::numeric_limits<std::int64_t>::max())
        return Value::integer(static_cast<std::int64_t>(integer));
    return Value::integer128(integer);
}

Value normalize_integer(BigInteger&& integer) {
    if (integer.fits_int64()) return Value::integer(integer.to_int64());
    if (integer.fits_int128()) return Value::integer128(integer.to_int128());
    return Value::big(std::move(integer));
}

}  // namespace bse
