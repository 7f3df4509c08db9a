#include "value_hash.h"

#include <cmath>
#include <cstring>
#include <random>

#include "text_hash.h"

namespace bse {

namespace {

struct Seeds {
    std::uint64_t number, wide, text, container, finish;
};

std::uint64_t draw_word(std::random_device& device) {
    return std::uint64_t{device()} << 32 | device();
}

// Drawn once per process; equality of hashes never leaves the process.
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

constexpr double EXACT_DOUBLE_LIMIT = 9007199254740992.0;  // 2**53: every integer up to it is a double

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

ValueHash plain(std::uint64_t hash) { return ValueHash{hash, hash, false, false, false}; }

// Up to 2**53 the nearest double is the integer itself, so both hashes
// agree with a float of the same value.
// Beyond 2**53 integers round: the coarse hash takes the nearest double.
ValueHash wide_integer(double nearest, std::uint64_t exact) {
    return ValueHash{double_hash(nearest), exact, false, false, true};
}

// Below 2**53 the nearest double is the integer itself, so both hashes
// agree with a float of the same value.
ValueHash integer_hash(int128 value) {
    const double nearest = static_cast<double>(value);
    if (std::fabs(nearest) < EXACT_DOUBLE_LIMIT) return plain(double_hash(nearest));
    return wide_integer(nearest, int128_hash(value));
}

ValueHash big_integer_hash(const BigInteger& value) {
    if (value.fits_int128()) return integer_hash(value.to_int128());
    return wide_integer(big_integer_to_double(value), limbs_hash(value));
}

ValueHash float_hash(double f) {
    if (std::isnan(f)) return ValueHash{0, 0, true, true, true};
    const std::uint64_t hash = double_hash(f);
    const bool wide = std::fabs(f) >= EXACT_DOUBLE_LIMIT;
    return ValueHash{hash, hash, wide, false, wide};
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
    into.never_equal = into.never_equal || part.never_equal;
    into.wide = into.wide || part.wide;
}

// Inside a set or dict a NaN no longer makes the whole unequal to
// everything: a set equals another when each of its members equals some
// member of the other, which is not symmetric once a NaN takes part.
void absorb_unordered_flags(ValueHash& into, const ValueHash& part) {
    into.rounded = into.rounded || part.rounded || part.never_equal;
    into.wide = into.wide || part.wide;
}

// The members of a set (the entries of a dict) are summed, so that their
// order does not matter.
struct UnorderedSum {
    std::uint64_t coarse = 0;
    std::uint64_t exact = 0;
    void add(std::uint64_t coarse_part, std::uint64_t exact_part) {
        coarse += finish(coarse_part);
        exact += finish(exact_part);
    }
    // A set of rounded members can equal one whose members hash apart
    // (2**60 + 1 and 2**60 + 2 against 2.0**60 and 5): with wide members
    // the coarse hash is the size alone.
    ValueHash close(ValueHash flags, ValueKind kind, std::size_t size, bool wide_members) const {
        const std::uint64_t start = container_start(kind, size);
        flags.coarse = finish(wide_members ? start : start + coarse);
        flags.exact = finish(start + exact);
        return flags;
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
            const Elements& elements = value.elements();
            ValueHash whole;
            whole.coarse = whole.exact = container_start(value.kind(), elements.size());
            for (const Value& element : elements) {
                const ValueHash part = hash_value(element);
                whole.coarse = mix(whole.coarse, part.coarse);
                whole.exact = mix(whole.exact, part.exact);
                absorb_flags(whole, part);
            }
            whole.coarse = finish(whole.coarse);
            whole.exact = finish(whole.exact);
            return whole;
        }
        case ValueKind::Set: {
            const Elements& members = value.elements();
            ValueHash flags;
            UnorderedSum sum;
            for (const Value& member : members) {
                const ValueHash part = hash_value(member);
                sum.add(part.coarse, part.exact);
                absorb_unordered_flags(flags, part);
            }
            return sum.close(flags, ValueKind::Set, members.size(), flags.wide);
        }
        // A dict's entries pair up by key: the keys decide whether its
        // content can be hashed.
        case ValueKind::Dict: {
            const Entries& entries = value.entries();
            ValueHash flags;
            UnorderedSum sum;
            bool wide_keys = false;
            for (const DictEntry& entry : entries) {
                const ValueHash key = hash_value(entry.key);
                const ValueHash item = hash_value(entry.value);
                sum.add(mix(key.coarse, item.coarse), mix(key.exact, item.exact));
                wide_keys = wide_keys || key.wide;
                absorb_unordered_flags(flags, key);
                absorb_unordered_flags(flags, item);
            }
            return sum.close(flags, ValueKind::Dict, entries.size(), wide_keys);
        }
    }
    return ValueHash{};
}

}  // namespace bse
