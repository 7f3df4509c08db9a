#include "large_blocks.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#define BSE_MAPS_LARGE_BLOCKS 1
#endif

namespace bse {

namespace {

// Below this, the heap serves: mapping costs a system call and a page fault
// per page, which only a large block's parse outweighs.
constexpr std::size_t MAPPED_BYTES = 256 * 1024;

}  // namespace

void* allocate_block(std::size_t bytes) {
#if BSE_MAPS_LARGE_BLOCKS
    if (bytes >= MAPPED_BYTES) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return block;
    }
#endif
    return ::operator new(bytes);
}

void free_block(void* block, std::size_t bytes) noexcept {
    if (!block) return;
#if BSE_MAPS_LARGE_BLOCKS
    if (bytes >= MAPPED_BYTES) {
        munmap(block, bytes);
        return;
    }
#endif
    ::operator delete(block, bytes);
}

}  // namespace bse
