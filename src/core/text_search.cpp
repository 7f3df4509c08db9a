#include "text_search.h"

#include <cstring>

namespace bse {

namespace {

// The C library's memmem is linear in the worst case (two-way search),
// where a naive search costs the product of the two lengths.
bool contains_by_two_way(std::string_view haystack, std::string_view needle) {
    return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

// The needle's last byte is looked for with memchr, and each place it is
// found is compared whole. In UTF-8 a last byte tells characters apart
// where a first byte often does not (every 'é' and 'ü' starts with 0xC3),
// so the candidates are few; once the comparisons of false candidates cost
// more than the bytes passed over, the two-way search takes the rest, which
// keeps the whole search linear.
bool contains_text(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    const std::size_t before_last = needle.size() - 1;
    const char* const start = haystack.data();
    const char* const end = start + haystack.size();
    std::size_t compared_bytes = 0;
    for (const char* next = start + before_last; next < end;) {
        const auto* last = static_cast<const char*>(std::memchr(next, needle.back(), static_cast<std::size_t>(end - next)));
        if (!last) return false;
        const char* candidate = last - before_last;
        if (std::memcmp(candidate, needle.data(), before_last) == 0) return true;
        compared_bytes += needle.size();
        next = last + 1;
        if (compared_bytes > static_cast<std::size_t>(next - start) + 256)
            return contains_by_two_way(haystack.substr(static_cast<std::size_t>(candidate + 1 - start)), needle);
    }
    return false;
}

}  // namespace bse
