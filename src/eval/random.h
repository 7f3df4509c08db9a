// The per-thread pseudo-random generator behind rand() and randint().
#pragma once

#include <cstdint>

namespace bse {

// One uniform 64-bit output of the calling thread's generator. The generator
// is seeded from the operating system on its thread's first draw, and again
// on the first draw in a forked child, so that parent and child never share
// a sequence.
std::uint64_t next_random_bits();

}  // namespace bse
