// The nesting guard (src/core/stack_guard.h): the count of live levels, the
// refusal past the maximum depth, and the refusal when the thread's stack
// runs low, on a thread whose stack is small.
#include <doctest/doctest.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "../../src/core/limits.h"
#include "../../src/core/stack_guard.h"

namespace {

using namespace bse;

constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

// A recursion that stops at the first level the guard refuses.
struct Descent {
    std::size_t max_depth = UNBOUNDED;
    std::size_t depth = 0;
    std::size_t refused_at = 0;  // the depth of the refused level, 0 while none was
    std::uintptr_t top = 0;      // the stack pointer at the first level
    std::uintptr_t bottom = 0;   // and at the refused one
};

// Each level keeps a kilobyte of its own on the stack, written after the
// call too, so that the compiler can neither drop the frame nor make the
// call a jump.
[[gnu::noinline]] void descend(Descent& descent) {
    NestingLevel level(descent.depth);
    if (descent.top == 0) descent.top = stack_detail::stack_pointer();
    if (level.too_deep(descent.max_depth)) {
        descent.refused_at = descent.depth;
        descent.bottom = stack_detail::stack_pointer();
        return;
    }
    volatile char frame[1024];
    frame[0] = 1;
    descend(descent);
    frame[sizeof frame - 1] = frame[0];
}

constexpr std::size_t SMALL_STACK_BYTES = 256 * 1024;

struct SmallStackRun {
    Descent first;
    Descent second;  // again on the same thread, its bounds already read
    bool shallow_exhausted = true;
};

void* run_on_small_stack(void* argument) {
    auto& run = *static_cast<SmallStackRun*>(argument);
    run.shallow_exhausted = stack_exhausted();
    descend(run.first);
    descend(run.second);
    return nullptr;
}

}  // namespace

TEST_SUITE("stack_guard") {

TEST_CASE("NestingLevel counts the levels alive") {
    std::size_t depth = 0;
    {
        NestingLevel one(depth);
        CHECK(depth == 1);
        {
            NestingLevel two(depth);
            NestingLevel three(depth);
            CHECK(depth == 3);
        }
        CHECK(depth == 1);
    }
    CHECK(depth == 0);
}

TEST_CASE("too_deep refuses the level past the maximum depth") {
    const std::size_t maxima[] = {0, 1, 2, 10, 100, MAX_NESTING_DEPTH};
    for (std::size_t max_depth : maxima) {
        CAPTURE(max_depth);
        Descent descent;
        descent.max_depth = max_depth;
        descend(descent);
        CHECK(descent.refused_at == max_depth + 1);
        CHECK(descent.depth == 0);
    }
}

TEST_CASE("the main thread's stack is not exhausted at a shallow depth") {
    CHECK_FALSE(stack_exhausted());
}

// The guard keeps STACK_MARGIN_BYTES free below the refused level: the
// recursion must stop before the end of the stack (a crash otherwise) and
// after using some of it, and the same thread stops again where it did.
TEST_CASE("the guard refuses before a small thread stack runs out") {
    pthread_attr_t attributes;
    REQUIRE(pthread_attr_init(&attributes) == 0);
    REQUIRE(pthread_attr_setstacksize(&attributes, SMALL_STACK_BYTES) == 0);
    SmallStackRun run;
    pthread_t thread;
    REQUIRE(pthread_create(&thread, &attributes, run_on_small_stack, &run) == 0);
    REQUIRE(pthread_join(thread, nullptr) == 0);
    pthread_attr_destroy(&attributes);

    CHECK_FALSE(run.shallow_exhausted);
    for (const Descent* descent : {&run.first, &run.second}) {
        CHECK(descent->refused_at > 10);
        CHECK(descent->depth == 0);
        const std::uintptr_t used = descent->top - descent->bottom;
        CAPTURE(used);
        CHECK(used > 16 * 1024);
        CHECK(used < SMALL_STACK_BYTES - SHALLOW_STACK_BYTES);
    }
    CHECK(run.first.refused_at == run.second.refused_at);
}

}  // TEST_SUITE
