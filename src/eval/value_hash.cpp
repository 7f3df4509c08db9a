#include "value_hash.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "../core/integer_tiers.h"
#include "../core/stack_guard.h"
#include "../core/text_hash.h"
#include "random.h"

namespace bse {

namespace {

struct Seeds {
    std::uint64_t number, integer, text, container, entry, finish;
};

// Drawn once per process; hashes never leave the process.
const Seeds& seeds() {
    static const Seeds drawn = [] {
        std::uint64_t words[6];
        draw_os_entropy(words);
        return Seeds{words[0], words[1], words[2], words[3], words[4], words[5]};
    }();
    return drawn;
}

// Hazard: mix(h, w) depends on h ^ w alone, so it is symmetric in its two
// words; two parts of one whole (a key and its value) go through two rounds,
// never one.
std::uint64_t mix(std::uint64_t hash, std::uint64_t word) { return text_hash_detail::mix(hash, word); }

// A second, seeded round, so that the words of a container or of a big
// integer cannot cancel out in a way known before the seed is drawn.
std::uint64_t finish(std::uint64_t hash) { return mix(hash, seeds().finish); }

// A number by its double: +0.0 and -0.0 are one value.
std::uint64_t double_hash(double d) {
    if (d == 0.0) d = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return finish(mix(seeds().number, bits));
}

constexpr int DOUBLE_SIGNIFICANT_BITS = 53;

// A double holds an integer whose bits, from the highest set one to the
// lowest, span at most 53 (within 128 bits the exponent always fits).
bool is_double_magnitude(uint128 magnitude) {
    if (magnitude <= EXACT_DOUBLE_INTEGERS) return true;
    const auto high = static_cast<std::uint64_t>(magnitude >> 64);
    const auto low = static_cast<std::uint64_t>(magnitude);
    const int width = high ? 128 - std::countl_zero(high) : 64 - std::countl_zero(low);
    const int trailing = low ? std::countr_zero(low) : 64 + std::countr_zero(high);
    return width - trailing <= DOUBLE_SIGNIFICANT_BITS;
}

// An integer that no double holds: no float equals it.
std::uint64_t int128_hash(int128 value) {
    const auto bits = static_cast<uint128>(value);
    return finish(mix(mix(seeds().integer, static_cast<std::uint64_t>(bits)), static_cast<std::uint64_t>(bits >> 64)));
}

std::uint64_t integer_hash(int128 value) {
    if (is_double_magnitude(magnitude_of<int128, uint128>(value))) return double_hash(static_cast<double>(value));
    return int128_hash(value);
}

constexpr std::size_t DOUBLE_EXPONENT_LIMIT = 1024;  // a double's magnitude stays below 2**1024

// Wider than 128 bits: never equal to an Int or Int128.
bool is_double(const BigInteger& value) {
    const std::size_t width = value.bit_length();
    return width <= DOUBLE_EXPONENT_LIMIT && width - mpz_scan1(value.get(), 0) <= DOUBLE_SIGNIFICANT_BITS;
}

std::uint64_t limbs_hash(const BigInteger& value) {
    mpz_srcptr z = value.get();
    std::uint64_t hash = mix(seeds().integer, static_cast<std::uint64_t>(value.sign()));
    const std::size_t limbs = mpz_size(z);
    for (std::size_t i = 0; i < limbs; ++i) hash = mix(hash, static_cast<std::uint64_t>(mpz_getlimbn(z, i)));
    return finish(hash);
}

std::uint64_t big_integer_hash(const BigInteger& value) {
    if (value.fits_int128()) return integer_hash(value.to_int128());
    if (is_double(value)) return double_hash(big_integer_to_double(value));
    return limbs_hash(value);
}

std::uint64_t small_integer_hash(std::int64_t value) {
    if (magnitude_of<std::int64_t, std::uint64_t>(value) <= EXACT_DOUBLE_INTEGERS)
        return double_hash(static_cast<double>(value));
    return integer_hash(value);
}

std::optional<std::uint64_t> float_hash(double f) {
    if (std::isnan(f)) return std::nullopt;
    return double_hash(f);
}

std::uint64_t seeded_text_hash(std::string_view text) { return finish(hash_text(text, seeds().text)); }

std::uint64_t container_start(ValueKind kind, std::size_t size) {
    return mix(seeds().container ^ static_cast<std::uint64_t>(kind), size);
}

std::optional<std::uint64_t> ordered_hash(const Value& sequence) {
    const Elements& elements = sequence.elements();
    std::uint64_t hash = container_start(sequence.kind(), elements.size());
    for (const Value& element : elements) {
        const std::optional<std::uint64_t> part = hash_value(element);
        if (!part) return std::nullopt;
        hash = mix(hash, *part);
    }
    return finish(hash);
}

// The members summed, so that their order does not matter.
std::optional<std::uint64_t> set_hash(const Elements& members) {
    std::uint64_t sum = 0;
    for (const Value& member : members) {
        const std::optional<std::uint64_t> part = hash_value(member);
        if (!part) return std::nullopt;
        sum += finish(*part);
    }
    return finish(container_start(ValueKind::Set, members.size()) + sum);
}

std::optional<std::uint64_t> entry_hash(const DictEntry& entry) {
    const std::optional<std::uint64_t> key = hash_value(entry.key);
    if (!key) return std::nullopt;
    const std::optional<std::uint64_t> item = hash_value(entry.value);
    if (!item) return std::nullopt;
    return finish(mix(mix(seeds().entry, *key), *item));
}

std::optional<std::uint64_t> dict_hash(const Entries& entries) {
    std::uint64_t sum = 0;
    for (const DictEntry& entry : entries) {
        const std::optional<std::uint64_t> part = entry_hash(entry);
        if (!part) return std::nullopt;
        sum += *part;
    }
    return finish(container_start(ValueKind::Dict, entries.size()) + sum);
}

[[gnu::cold, gnu::noinline]] std::optional<std::uint64_t> no_hash_for_want_of_stack() {
    note_stack_shortfall();
    return std::nullopt;
}

// A container, a level deeper than the caller: the stack left is checked
// first.
std::optional<std::uint64_t> container_hash(const Value& container) {
    if (stack_exhausted()) [[unlikely]] return no_hash_for_want_of_stack();
    if (container.is(ValueKind::Set)) return set_hash(container.elements());
    if (container.is(ValueKind::Dict)) return dict_hash(container.entries());
    return ordered_hash(container);
}

}  // namespace

// Recurses once per level of the value (container_hash).
std::optional<std::uint64_t> hash_value(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
        case ValueKind::Int:
            return small_integer_hash(value.small_int());
        case ValueKind::Int128:
            return integer_hash(value.as_int128());
        case ValueKind::BigInt:
            return big_integer_hash(value.as_big());
        case ValueKind::Float:
            return float_hash(value.as_float());
        // A long text shared by many values (a name mentioned many times)
        // is hashed once.
        case ValueKind::Str:
            return value.text_hash(seeded_text_hash);
        case ValueKind::None:
            return seeds().container;
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
        case ValueKind::Dict:
            return container_hash(value);
    }
    return std::nullopt;
}

}  // namespace bse
