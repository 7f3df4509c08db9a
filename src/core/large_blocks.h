// Blocks of a megabyte or so, such as the tokens and tree of a long text,
// come straight from the operating system and go straight back to it. From
// the C library's heap they would stay behind in the heap of the thread that
// freed them, among smaller blocks still in use, where no trim reaches them:
// with many threads each parsing long texts, the process would keep hundreds
// of megabytes it no longer uses.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace bse {

// Throws std::bad_alloc when the memory cannot be had.
void* allocate_block(std::size_t bytes);
void free_block(void* block, std::size_t bytes) noexcept;

// The allocator of lists that can grow to such blocks.
template <class T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_block(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { free_block(block, count * sizeof(T)); }

    template <class U>
    bool operator==(const LargeBlockAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using LargeBlockVector = std::vector<T, LargeBlockAllocator<T>>;

// A block of `bytes` bytes, freed by the deleter that knows its size.
struct BlockDeleter {
    std::size_t bytes = 0;
    void operator()(std::byte* block) const noexcept { free_block(block, bytes); }
};
using OwnedBlock = std::unique_ptr<std::byte[], BlockDeleter>;

inline OwnedBlock make_block(std::size_t bytes) {
    return OwnedBlock(static_cast<std::byte*>(allocate_block(bytes)), BlockDeleter{bytes});
}

}  // namespace bse
