// The one dynamically typed value of the expression language: a 24-byte
// tagged union whose scalars live inline and whose texts, big integers and
// containers live behind one owned pointer. Values are never shared, but for
// long texts: copies are deep (`clone`) and destruction frees the whole
// tree, while a long text's bytes sit in a reference-counted block that its
// clones share (they are never changed while shared). Values belong to one
// thread, so the count is a plain integer.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "big_integer.h"

namespace bse {

enum class ValueKind : std::uint8_t {
    Bool,
    Int,
    Int128,
    BigInt,
    Float,
    Str,
    None,
    List,
    Tuple,
    Dict,
    Set,
};

static_assert(ValueKind::List > ValueKind::None && ValueKind::Tuple > ValueKind::List &&
                  ValueKind::Dict > ValueKind::Tuple && ValueKind::Set > ValueKind::Dict,
              "the containers are the last kinds (Value::is_container)");

class Value;
struct DictEntry;
using Elements = std::vector<Value>;
using Entries = std::vector<DictEntry>;

class Value {
public:
    Value() noexcept : header_(header(ValueKind::None)) {}
    ~Value() { release(); }
    Value(Value&& other) noexcept { steal(other); }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            release();
            steal(other);
        }
        return *this;
    }
    Value(const Value&) = delete;  // copies are explicit and deep: clone()
    Value& operator=(const Value&) = delete;

    static Value boolean(bool b) noexcept { return scalar(ValueKind::Bool, b); }
    static Value integer(std::int64_t i) noexcept { return scalar(ValueKind::Int, static_cast<std::uint64_t>(i)); }
    static Value integer128(int128 i) noexcept {  // kept as Int128 whatever its value
        const auto bits = static_cast<uint128>(i);
        return scalar(ValueKind::Int128, static_cast<std::uint64_t>(bits), static_cast<std::uint64_t>(bits >> 64));
    }
    static Value floating(double f) noexcept {
        std::uint64_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return scalar(ValueKind::Float, bits);
    }
    static Value none() noexcept { return Value(); }
    static Value big(BigInteger&& b);                     // kept as BigInt whatever its value
    static Value text(std::string_view s);                // owned copy
    static Value joined_text(std::string_view a, std::string_view b);  // owned copy of a then b
    // `unit` `times` over, a text of `chars` code points in all; `times` at
    // least 1.
    static Value repeated_text(std::string_view unit, std::size_t times, std::size_t chars);
    // A view; clones of it own their bytes. Inline: names and literals are
    // read as views on every evaluation.
    static Value borrowed_text(std::string_view s) noexcept {
        Value v;
        v.payload_.text = HeapText{s.data(), s.size()};
        v.header_ = header(ValueKind::Str, TextStorage::Borrowed);
        return v;
    }
    // A text that owns its bytes, sharing them when they are already owned.
    static Value owned_text(const Value& text);
    static Value list(Elements&& elements) { return sequence(ValueKind::List, std::move(elements)); }
    static Value tuple(Elements&& elements) { return sequence(ValueKind::Tuple, std::move(elements)); }
    static Value set(Elements&& elements) { return sequence(ValueKind::Set, std::move(elements)); }
    static Value dict(Entries&& entries);

    ValueKind kind() const { return ValueKind(header_ & 0xff); }
    bool is(ValueKind k) const { return kind() == k; }

    bool as_bool() const { assert(kind() == ValueKind::Bool); return payload_.b; }
    std::int64_t as_int() const { assert(kind() == ValueKind::Int); return payload_.i; }
    int128 as_int128() const {
        assert(kind() == ValueKind::Int128);
        return static_cast<int128>(static_cast<uint128>(payload_.words[1]) << 64 | payload_.words[0]);
    }
    double as_float() const { assert(kind() == ValueKind::Float); return payload_.f; }
    const BigInteger& as_big() const { assert(kind() == ValueKind::BigInt); return *payload_.big; }
    std::string_view as_str() const {
        assert(kind() == ValueKind::Str);
        if (text_storage() == TextStorage::Inline) return {payload_.inline_text, inline_size()};
        return {payload_.text.data, payload_.text.size};
    }
    // Number of code points, remembered by a long owned text.
    std::size_t text_chars() const;
    bool is_borrowed_text() const { return kind() == ValueKind::Str && text_storage() == TextStorage::Borrowed; }
    // A long owned text whose bytes other values hold too.
    bool is_shared_text() const;
    // `hash_of(as_str())`, remembered by a long owned text: one hash
    // function only may be passed, whoever asks.
    std::uint64_t text_hash(std::uint64_t (*hash_of)(std::string_view)) const;
    // Appends to this text in place when it is the only owner of its block
    // (a temporary of the walk), so that a chain of concatenations does not
    // copy the whole text at each step.
    void append_text(std::string_view more);
    const Elements& elements() const { assert(is_sequence_kind()); return *payload_.elements; }
    Elements& elements() { assert(is_sequence_kind()); return *payload_.elements; }
    const Entries& entries() const { assert(kind() == ValueKind::Dict); return *payload_.entries; }
    Entries& entries() { assert(kind() == ValueKind::Dict); return *payload_.entries; }

    bool is_integer_like() const { return kind() <= ValueKind::BigInt; }
    bool is_numeric() const { return kind() <= ValueKind::Float; }
    // List, Tuple and Set: the variants whose payload is a sequence of values.
    bool is_sequence_kind() const {
        return kind() == ValueKind::List || kind() == ValueKind::Tuple || kind() == ValueKind::Set;
    }
    // List, Tuple, Dict and Set: the variants that hold other values.
    bool is_container() const { return kind() >= ValueKind::List; }
    // Bool or Int: the operands of the allocation-free 64-bit paths.
    bool is_small_int() const { return kind() == ValueKind::Bool || kind() == ValueKind::Int; }
    // The 64-bit reading of a Bool or Int.
    std::int64_t small_int() const {
        assert(is_small_int());
        return kind() == ValueKind::Int ? payload_.i : std::int64_t{payload_.b};
    }

private:
    enum class TextStorage : std::uint8_t { Inline, Heap, Borrowed };
    static constexpr std::size_t INLINE_TEXT_BYTES = 16;

    struct HeapText {
        const char* data;  // for TextStorage::Heap, the bytes of a TextBlock
        std::size_t size;
    };
    struct TextBlock;
    std::size_t chars_after_append(std::string_view more) const;

    union Payload {
        bool b;
        std::int64_t i;
        std::uint64_t words[2];  // also an int128, split so that Value stays 8-byte aligned
        double f;
        BigInteger* big;
        HeapText text;
        char inline_text[INLINE_TEXT_BYTES];
        Elements* elements;
        Entries* entries;
    };

    // The kind, the text storage and the inline text size packed in one word,
    // always written whole: a value written and moved at once (every result
    // of the walk) then copies as three words that the processor forwards
    // from its store buffer, instead of stalling on mixed-width accesses.
    // Whether the value owns memory on the heap is kept as a bit of its own,
    // so that destroying and overwriting the many values that own nothing
    // costs one test.
    static constexpr std::uint64_t OWNS_HEAP_BIT = std::uint64_t{1} << 24;
    static constexpr bool kind_owns_heap(ValueKind kind, TextStorage storage) {
        switch (kind) {
            case ValueKind::BigInt:
            case ValueKind::List:
            case ValueKind::Tuple:
            case ValueKind::Dict:
            case ValueKind::Set:
                return true;
            case ValueKind::Str:
                return storage == TextStorage::Heap;
            case ValueKind::Bool:
            case ValueKind::Int:
            case ValueKind::Int128:
            case ValueKind::Float:
            case ValueKind::None:
                return false;
        }
        return false;
    }
    static constexpr std::uint64_t header(ValueKind kind, TextStorage storage = TextStorage::Inline,
                                          std::size_t inline_size = 0) {
        return std::uint64_t(kind) | std::uint64_t(storage) << 8 | std::uint64_t(inline_size) << 16 |
               (kind_owns_heap(kind, storage) ? OWNS_HEAP_BIT : 0);
    }
    TextStorage text_storage() const { return TextStorage((header_ >> 8) & 0xff); }
    std::size_t inline_size() const { return (header_ >> 16) & 0xff; }
    bool owns_heap() const { return (header_ & OWNS_HEAP_BIT) != 0; }

    static Value scalar(ValueKind kind, std::uint64_t low, std::uint64_t high = 0) noexcept {
        Value v;
        v.header_ = header(kind);
        v.payload_.words[0] = low;
        v.payload_.words[1] = high;
        return v;
    }
    static Value sequence(ValueKind kind, Elements&& elements);
    void release() noexcept {
        if (owns_heap()) release_heap();
        header_ = header(ValueKind::None);
    }
    void release_heap() noexcept;
    // Freeing and copying a container; nesting of any depth runs them in a
    // bounded amount of stack (value.cpp).
    void release_container() noexcept;
    void release_deep_container() noexcept;
    void free_container() noexcept;
    static Value clone_container(const Value& container);
    static Value empty_copy(const Value& container);
    static Value item_copy(const Value& item);
    // A copy of a value that owns nothing on the heap.
    Value copy_words() const noexcept {
        Value copy;
        copy.header_ = header_;
        copy.payload_.words[0] = payload_.words[0];
        copy.payload_.words[1] = payload_.words[1];
        return copy;
    }
    void steal(Value& other) noexcept {
        header_ = other.header_;
        payload_.words[0] = other.payload_.words[0];
        payload_.words[1] = other.payload_.words[1];
        other.header_ = header(ValueKind::None);
    }

    std::uint64_t header_;
    Payload payload_;

    // Scalars and inline texts copy as their three words; everything else
    // (heap and borrowed texts, big integers, containers) needs clone_deep.
    bool copies_as_words() const {
        return !owns_heap() && !(kind() == ValueKind::Str && text_storage() == TextStorage::Borrowed);
    }

    friend Value clone(const Value& value);
    friend Value clone_deep(const Value& value);
};

struct DictEntry {
    Value key;
    Value value;
};

static_assert(sizeof(Value) == 24, "Value must stay a 24-byte tagged union");

Value clone_deep(const Value& value);

// A deep, independent copy. A borrowed text becomes an owned one.
inline Value clone(const Value& value) {
    if (value.copies_as_words()) return value.copy_words();
    return clone_deep(value);
}

bool is_truthy(const Value& value);

// The tier on which a value is read as a number: one machine word (Bool and
// Int), two (Int128), GMP (BigInt), a double (Float), or no number at all
// (texts, None, containers). The operations on numbers switch over the tier,
// so that the kinds that are no number are listed once, here.
enum class NumberTier : std::uint8_t { Word, DoubleWord, Big, Float, NotANumber };

inline NumberTier number_tier(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
        case ValueKind::Int:
            return NumberTier::Word;
        case ValueKind::Int128:
            return NumberTier::DoubleWord;
        case ValueKind::BigInt:
            return NumberTier::Big;
        case ValueKind::Float:
            return NumberTier::Float;
        case ValueKind::Str:
        case ValueKind::None:
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Dict:
        case ValueKind::Set:
            return NumberTier::NotANumber;
    }
    return NumberTier::NotANumber;
}

// The exact integer of a Bool, Int, Int128 or BigInt; nothing for the rest.
std::optional<BigInteger> to_big_integer(const Value& value);

// The nearest double of a numeric value (ties to even, infinity beyond the
// range); nothing for the non-numeric variants.
std::optional<double> to_double(const Value& value);

// The narrowest of Int, Int128 and BigInt that holds the integer.
Value normalize_integer(BigInteger&& integer);
Value normalize_integer(int128 integer) noexcept;

// The correctly rounded double of an integer; infinity beyond the range.
double int128_to_double(int128 value);
// Every integer of at most this magnitude (2**53) is exactly a double.
inline constexpr std::uint64_t EXACT_DOUBLE_INTEGERS = std::uint64_t{1} << 53;
double big_integer_to_double(const BigInteger& value);

}  // namespace bse
