// The guard of every recursive path (the parser, the walk, and every
// operation on values that recurses into nested containers: equality,
// ordering, hashing, text forms, conversion of results): each level checks
// the stack its thread has left before it goes deeper, and nesting is refused
// when that would leave less than a safe margin, whatever size the stack has,
// as well as beyond a fixed count of levels. Copying and freeing values need
// no guard: they are loops, which recurse a few levels at most (value.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "eval_error.h"

namespace bse {

inline constexpr std::string_view TOO_DEEPLY_NESTED = "Sorry, the expression is too deeply nested";

// The refusal of every guard.
[[gnu::cold, gnu::noinline]] EvalError too_deeply_nested();

// AddressSanitizer's frames are several times larger than plain ones, and so
// is the non-recursive work that the margin below holds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t FRAME_GROWTH = 4;
#else
inline constexpr std::size_t FRAME_GROWTH = 1;
#endif

// Stack kept free below the deepest check, for the work done past it without
// checks of its own: one level of whichever recursive path checked (it checks
// again before the next), GMP's scratch space, which it takes with alloca in
// blocks of up to 32 KB (converting a big integer to decimal text takes some
// 100 KB through its divide-and-conquer recursion), building an error, the
// interpreter's own frames while the conversion of a result calls it. None of
// these grows with the depth of nesting: the margin is not a cost per level
// multiplied by a count of levels, and a compiler whose frames are several
// times larger (an unoptimised build) still fits one level in it many times
// over. A thread whose whole stack is smaller than this and
// SHALLOW_STACK_BYTES keeps all but SHALLOW_STACK_BYTES of it, so that
// shallow expressions still evaluate there.
inline constexpr std::size_t STACK_MARGIN_BYTES = 128 * 1024 * FRAME_GROWTH;
inline constexpr std::size_t SHALLOW_STACK_BYTES = 16 * 1024 * FRAME_GROWTH;

namespace stack_detail {

// The lowest address this thread's stack may use (0 until first needed),
// and that address with the margin above it: the lowest stack pointer at
// which a check passes, the highest address until the bounds are read, so
// that the first check reads them.
inline thread_local std::uintptr_t stack_low = 0;
inline thread_local std::uintptr_t stack_floor = UINTPTR_MAX;

// The check of a stack pointer below the floor, out of line: reads this
// thread's bounds the first time, then whether `pointer` is within the
// margin.
[[gnu::cold, gnu::noinline]] bool exhausted_below_floor(std::uintptr_t pointer);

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

// Whether no more than the margin is left at the caller's frame: one load
// and one comparison while the stack is far from its end.
[[gnu::always_inline]] inline bool stack_exhausted() {
    const std::uintptr_t pointer = stack_detail::stack_pointer();
    if (pointer >= stack_detail::stack_floor) [[likely]] return false;
    return stack_detail::exhausted_below_floor(pointer);
}

// Equality and hashing of values have no error to return. Where the stack
// runs short at one of their levels they give the answer that is safe for
// every table (unequal; no hash, as for a value holding a NaN) and note the
// shortfall; whoever acts on their answer in an evaluation takes the note
// right after, and refuses the evaluation as too deeply nested.
namespace stack_detail {
inline thread_local bool shortfall_noted = false;
}  // namespace stack_detail

[[gnu::cold, gnu::noinline]] void note_stack_shortfall();

// Whether a shortfall was noted since the last take; clears the note.
[[gnu::always_inline]] inline bool take_stack_shortfall() {
    if (!stack_detail::shortfall_noted) [[likely]] return false;
    stack_detail::shortfall_noted = false;
    return true;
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
