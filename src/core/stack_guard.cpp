#include "stack_guard.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

namespace bse {

EvalError too_deeply_nested() { return EvalError::invalid(std::string(TOO_DEEPLY_NESTED)); }

void note_stack_shortfall() { stack_detail::shortfall_noted = true; }

namespace stack_detail {

namespace {

// When a thread's bounds cannot be read, its stack is taken to end this far
// below the first check: the smallest stack a thread is expected to have.
constexpr std::size_t UNKNOWN_STACK_BYTES = 128 * 1024;

// The kernel refuses to grow the main thread's stack within this gap (256
// pages) of the mapping below it.
constexpr std::size_t STACK_GUARD_GAP_BYTES = 1 << 20;

// The system call rather than glibc's gettid(), which glibc declares only
// since 2.30: the module builds and loads on glibc 2.28.
bool is_main_thread() { return syscall(SYS_gettid) == getpid(); }

bool stack_limit_is_infinite() {
    rlimit limit{};
    return getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

// The main thread's stack grows on demand up to its resource limit, and the
// C library reports it as the mapping's top less that limit. Under an
// infinite limit the report reaches down to the next mapping instead, and
// growth stops a guard gap before it.
std::uintptr_t main_thread_low(std::uintptr_t reported_low) {
    return stack_limit_is_infinite() ? reported_low + STACK_GUARD_GAP_BYTES : reported_low;
}

struct StackBounds {
    std::uintptr_t low;
    std::size_t size;
};

// The calling thread's stack (its guard page excluded), as the C library
// knows it.
std::optional<StackBounds> read_stack_bounds() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return std::nullopt;
    void* address = nullptr;
    std::size_t size = 0;
    const bool read = pthread_attr_getstack(&attributes, &address, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (!read || address == nullptr) return std::nullopt;
    const auto low = reinterpret_cast<std::uintptr_t>(address);
    if (!is_main_thread()) return StackBounds{low, size};
    const std::uintptr_t usable_low = main_thread_low(low);
    const std::size_t lost = usable_low - low;
    return StackBounds{usable_low, size > lost ? size - lost : 0};
}

}  // namespace

namespace {

void take_stack_bounds() {
    const std::optional<StackBounds> read = read_stack_bounds();
    const StackBounds bounds = read ? *read : StackBounds{stack_pointer() - UNKNOWN_STACK_BYTES, UNKNOWN_STACK_BYTES};
    const std::size_t beyond_shallow = bounds.size > SHALLOW_STACK_BYTES ? bounds.size - SHALLOW_STACK_BYTES : 0;
    stack_low = bounds.low;
    stack_floor = bounds.low + std::min(STACK_MARGIN_BYTES, beyond_shallow);
}

}  // namespace

// A frame below the stack's low end is on a stack of its own (a
// coroutine's): that stack is not known, and only the nesting count bounds
// it.
bool exhausted_below_floor(std::uintptr_t pointer) {
    if (stack_low == 0) take_stack_bounds();
    return pointer >= stack_low && pointer < stack_floor;
}

}  // namespace stack_detail

}  // namespace bse
