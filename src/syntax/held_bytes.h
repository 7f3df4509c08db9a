// What heap blocks cost, for the accounts that bound memory kept between
// calls (the parse cache).
#pragma once

#include <cstddef>
#include <vector>

namespace bse {

// The C library's allocator adds an 8-byte header to a block and rounds it
// up to 16 bytes.
inline std::size_t heap_block_bytes(std::size_t bytes) {
    if (bytes == 0) return 0;
    return (bytes + 8 + 15) / 16 * 16;
}

template <class T>
std::size_t heap_bytes_of(const std::vector<T>& list) {
    return heap_block_bytes(list.capacity() * sizeof(T));
}

}  // namespace bse
