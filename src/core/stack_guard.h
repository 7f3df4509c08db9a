// The guard of every recursive path (the parser, the walk, orderings of
// values, conversion of results): nesting is refused when it would leave the
// thread's native stack with less than a safe margin, whatever size that
// stack has, as well as beyond a fixed count of levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "eval_error.h"

namespace bse {

inline constexpr std::string_view TOO_DEEPLY_NESTED = "Sorry, the expression is too deeply nested";

// The refusal of every guard.
[[gnu::cold, gnu::noinline]] EvalError too_deeply_nested();

// AddressSanitizer's frames are several times larger than plain ones (the
// equality of values, 14 times), so the amounts below grow with them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t FRAME_GROWTH = 4;
#else
inline constexpr std::size_t FRAME_GROWTH = 1;
#endif

// Stack kept free below the deepest check, for the work done past it
// without checks of its own: GMP's scratch space, which it takes with alloca
// in blocks of up to 32 KB (converting a big integer to decimal text takes
// some 100 KB through its divide-and-conquer recursion), building an error,
// the interpreter's own frames while it makes a set or hashes a key. A
// thread whose whole stack is smaller than this and SHALLOW_STACK_BYTES
// keeps all but SHALLOW_STACK_BYTES of it, so that shallow expressions
// still evaluate there.
inline constexpr std::size_t STACK_MARGIN_BYTES = 128 * 1024 * FRAME_GROWTH;
inline constexpr std::size_t SHALLOW_STACK_BYTES = 16 * 1024 * FRAME_GROWTH;

// Stack kept for each level of a nested value, for the operations on values
// that have no way to fail (equality, text forms, clone, destruction) and
// for the interpreter's hashing and comparison of a converted result. The
// walk keeps this much free for every level of every container it builds,
// beyond its own frames for that level (some 290 bytes or more), so that
// whatever it builds can later be compared, written, copied, freed and
// converted from any shallower frame. The costliest measured: writing a
// nested container, about 270 bytes a level; the interpreter's comparison
// of nested tuples, about 180.
inline constexpr std::size_t VALUE_LEVEL_STACK_BYTES = 256 * FRAME_GROWTH;

namespace stack_detail {

// The lowest address this thread's stack may use (0 until first needed),
// and the margin kept above it.
inline thread_local std::uintptr_t stack_low = 0;
inline thread_local std::size_t stack_margin = 0;

// Reads this thread's bounds into the two above; returns stack_low.
[[gnu::cold, gnu::noinline]] std::uintptr_t take_stack_bounds();

// The caller's stack pointer, read without making the caller keep a frame
// pointer or a stack slot, which would grow the frames being guarded.
[[gnu::always_inline]] inline std::uintptr_t stack_pointer() {
    std::uintptr_t pointer;
#if defined(__x86_64__)
    asm("movq %%rsp, %0" : "=r"(pointer));
#elif defined(__aarch64__)
    asm("mov %0, sp" : "=r"(pointer));
#else
    pointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
    return pointer;
}

}  // namespace stack_detail

// Whether fewer than `reserve` bytes are left above the margin at the
// caller's frame. A frame outside the thread's own stack (a coroutine's
// stack of its own) makes the unsigned difference wrap: such a stack is not
// known, and only the nesting count bounds it.
[[gnu::always_inline]] inline bool stack_exhausted(std::size_t reserve = 0) {
    std::uintptr_t low = stack_detail::stack_low;
    if (low == 0) [[unlikely]] low = stack_detail::take_stack_bounds();
    return stack_detail::stack_pointer() - low < stack_detail::stack_margin + reserve;
}

// One level of nesting on a recursive path, counted while it is alive.
class NestingLevel {
public:
    explicit NestingLevel(std::size_t& depth) : depth_(depth) { ++depth_; }
    ~NestingLevel() { --depth_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

    // Deeper than `max_depth` levels, or too little stack left for one more.
    bool too_deep(std::size_t max_depth) const { return depth_ > max_depth || stack_exhausted(); }

private:
    std::size_t& depth_;
};

}  // namespace bse
