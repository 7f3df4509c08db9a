// A fast hash for the short texts the hot paths look up: names and
// expression texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace bse {

namespace text_hash_detail {

inline std::uint64_t load_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// The last 0 to 8 bytes as a word, with fixed-size loads only: a copy of a
// variable count would call memcpy and stall the load that follows it.
// Overlapping loads are fine because the length is hashed too.
inline std::uint64_t load_tail(const char* bytes, std::size_t count) {
    if (count >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + count - 4, 4);
        return std::uint64_t{high} << 32 | low;
    }
    if (count == 0) return 0;
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(bytes[i])}; };
    return byte(0) << 16 | byte(count / 2) << 8 | byte(count - 1);
}

inline std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
    const unsigned __int128 product = static_cast<unsigned __int128>(hash ^ word) * 0x9E3779B97F4A7C15u;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace text_hash_detail

// A text of at most 8 bytes as one word. The loads overlap for lengths
// below 8 but still cover every byte, so two texts of the same length have
// equal words exactly when they are equal.
inline std::uint64_t short_text_word(std::string_view text) {
    return text_hash_detail::load_tail(text.data(), text.size());
}

// Whether two texts are equal; those of at most 8 bytes without the call
// that memcmp costs: from 4 bytes by one word each, below that byte by byte.
inline bool texts_equal(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    if (size > 8) return std::memcmp(a.data(), b.data(), size) == 0;
    if (size >= 4) return short_text_word(a) == short_text_word(b);
    // Below four bytes, the first, middle and last cover them all, and
    // most texts that differ do so in the first.
    if (size == 0) return true;
    return a[0] == b[0] && a[size - 1] == b[size - 1] && a[size / 2] == b[size / 2];
}

// Eight bytes per multiply, where a byte-wise hash costs one per byte. A
// seed drawn at run time keeps crafted collisions out of tables that hold
// values of the expression.
inline std::size_t hash_text(std::string_view text, std::uint64_t seed = 0) {
    using namespace text_hash_detail;
    const char* bytes = text.data();
    std::size_t left = text.size();
    std::uint64_t hash = text.size() ^ seed;
    for (; left > 8; left -= 8, bytes += 8) hash = mix(hash, load_word(bytes));
    return mix(hash, load_tail(bytes, left));
}

}  // namespace bse
