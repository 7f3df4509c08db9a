#include "value_hash.h"

#include <cmath>
#include <cstring>
#include <random>

#include "../core/text_hash.h"

namespace bse {

namespace {

struct Seeds {
    std::uint64_t number, wide, text, container, finish;
};

std::uint64_t draw_word(std::random_device& device) {
    return std::uint64_t{device()} << 32 | device();
}

// Drawn once per process; hashes never leave the process.
const Seeds& seeds() {
    static const Seeds drawn = [] {
        std::random_device device;
        return Seeds{draw_word(device), draw_word(device), draw_word(device), draw_word(device), draw_word(device)};
    }();
    return drawn;
}

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) { return text_hash_detail::mix(hash, word); }

// A second, seeded round, so that the words of a container or of a big
// integer cannot cancel out in a way known before the seed is drawn.
std::uint64_t finish(std::uint64_t hash) { return mix(hash, seeds().finish); }

constexpr double EXACT_DOUBLE_LIMIT = 9007199254740992.0;  // 2**53: every integer below it is a double

// A number by its double: +0.0 and -0.0 are one value.
std::uint64_t double_hash(double d) {
    if (d == 0.0) d = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return finish(mix(seeds().number, bits));
}

std::uint64_t int128_hash(int128 value) {
    const auto bits = static_cast<uint128>(value);
    return finish(mix(mix(seeds().wide, static_cast<std::uint64_t>(bits)), static_cast<std::uint64_t>(bits >> 64)));
}

// Wider than 128 bits: never equal to an Int or Int128.
std::uint64_t limbs_hash(const BigInteger& value) {
    mpz_srcptr z = value.get();
    std::uint64_t hash = mix(seeds().wide, static_cast<std::uint64_t>(value.sign()));
    const std::size_t limbs = mpz_size(z);
    for (std::size_t i = 0; i < limbs; ++i) hash = mix(hash, static_cast<std::uint64_t>(mpz_getlimbn(z, i)));
    return finish(hash);
}

ValueHash plain(std::uint64_t hash) {
    ValueHash plain_hash;
    plain_hash.coarse = plain_hash.exact = plain_hash.doubles = hash;
    return plain_hash;
}

// From 2**53 on, integers round: the coarse hash takes the nearest double,
// the exact hash the integer itself.
ValueHash big_integer(double nearest, std::uint64_t exact) {
    ValueHash hash = plain(double_hash(nearest));
    hash.exact = exact;
    hash.big_ints = true;
    return hash;
}

// Below 2**53 the nearest double is the integer itself: every hash agrees
// with a float of the same value.
ValueHash integer_hash(int128 value) {
    const double nearest = static_cast<double>(value);
    if (std::fabs(nearest) < EXACT_DOUBLE_LIMIT) return plain(double_hash(nearest));
    return big_integer(nearest, int128_hash(value));
}

ValueHash big_integer_hash(const BigInteger& value) {
    if (value.fits_int128()) return integer_hash(value.to_int128());
    return big_integer(big_integer_to_double(value), limbs_hash(value));
}

ValueHash float_hash(double f) {
    ValueHash hash = plain(double_hash(f));
    hash.rounded = std::isnan(f) || std::fabs(f) >= EXACT_DOUBLE_LIMIT;
    hash.never_equal = std::isnan(f);
    hash.float_places = hash.rounded;
    return hash;
}

std::uint64_t seeded_text_hash(std::string_view text) { return finish(hash_text(text, seeds().text)); }

// A long text shared by many values (a name mentioned many times) is
// hashed once.
ValueHash text_value_hash(const Value& text) { return plain(text.text_hash(seeded_text_hash)); }

std::uint64_t container_start(ValueKind kind, std::size_t size) {
    return mix(seeds().container ^ static_cast<std::uint64_t>(kind), size);
}

void absorb_flags(ValueHash& into, const ValueHash& part) {
    into.rounded = into.rounded || part.rounded;
    into.big_ints = into.big_ints || part.big_ints;
    into.never_equal = into.never_equal || part.never_equal;
}

// Inside a set or dict a NaN no longer makes the whole unequal to
// everything (a set equals another when each of its members equals some
// member of the other): it only makes it rounded.
void absorb_unordered_flags(ValueHash& into, const ValueHash& part) {
    into.rounded = into.rounded || part.rounded || part.never_equal;
    into.big_ints = into.big_ints || part.big_ints;
    into.flat = into.flat && part.flat;
}

// Elements in order.
struct OrderedHash {
    ValueHash whole;
    OrderedHash(ValueKind kind, std::size_t size) {
        whole.coarse = whole.exact = whole.doubles = container_start(kind, size);
    }
    void add(const ValueHash& part) {
        whole.coarse = mix(whole.coarse, part.coarse);
        whole.exact = mix(whole.exact, part.exact);
        whole.doubles = mix(whole.doubles, part.doubles);
        whole.float_places = mix(whole.float_places, part.float_places);
        whole.flat = whole.flat && part.flat;
        absorb_flags(whole, part);
    }
    ValueHash close() {
        whole.coarse = finish(whole.coarse);
        whole.exact = finish(whole.exact);
        whole.doubles = finish(whole.doubles);
        return whole;
    }
};

// The members of a set (the entries of a dict) summed, so that their order
// does not matter. A set with wide members can equal one whose members hash
// apart (2**60 + 1 and 2**60 + 2 against 2.0**60 and 5): its coarse hash is
// its size alone.
struct UnorderedHash {
    ValueHash flags;
    std::uint64_t coarse = 0, exact = 0, doubles = 0;
    bool wide_members = false;
    void add(std::uint64_t coarse_part, std::uint64_t exact_part, std::uint64_t doubles_part) {
        coarse += finish(coarse_part);
        exact += finish(exact_part);
        doubles += finish(doubles_part);
    }
    ValueHash close(ValueKind kind, std::size_t size) const {
        const std::uint64_t start = container_start(kind, size);
        ValueHash whole = flags;
        whole.coarse = finish(wide_members ? start : start + coarse);
        whole.exact = finish(start + exact);
        whole.doubles = finish(start + doubles);
        whole.flat = !wide_members && flags.flat;
        return whole;
    }
};

}  // namespace

// The one recursive function of hashing: a depth guard fits here.
ValueHash hash_value(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
        case ValueKind::Int:
            return integer_hash(value.small_int());
        case ValueKind::Int128:
            return integer_hash(value.as_int128());
        case ValueKind::BigInt:
            return big_integer_hash(value.as_big());
        case ValueKind::Float:
            return float_hash(value.as_float());
        case ValueKind::Str:
            return text_value_hash(value);
        case ValueKind::None:
            return plain(seeds().container);
        case ValueKind::List:
        case ValueKind::Tuple: {
            OrderedHash hash(value.kind(), value.elements().size());
            for (const Value& element : value.elements()) hash.add(hash_value(element));
            return hash.close();
        }
        case ValueKind::Set: {
            UnorderedHash hash;
            for (const Value& member : value.elements()) {
                const ValueHash part = hash_value(member);
                hash.add(part.coarse, part.exact, part.doubles);
                absorb_unordered_flags(hash.flags, part);
                hash.wide_members = hash.wide_members || part.wide();
            }
            return hash.close(ValueKind::Set, value.elements().size());
        }
        // A dict's entries pair up by key: wide keys decide.
        case ValueKind::Dict: {
            UnorderedHash hash;
            for (const DictEntry& entry : value.entries()) {
                const ValueHash key = hash_value(entry.key);
                const ValueHash item = hash_value(entry.value);
                hash.add(mix(key.coarse, item.coarse), mix(key.exact, item.exact), mix(key.doubles, item.doubles));
                absorb_unordered_flags(hash.flags, key);
                absorb_unordered_flags(hash.flags, item);
                hash.wide_members = hash.wide_members || key.wide();
            }
            return hash.close(ValueKind::Dict, value.entries().size());
        }
    }
    return ValueHash{};
}

}  // namespace bse
