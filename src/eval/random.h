// The per-thread pseudo-random generator behind rand() and randint().
#pragma once

#include <cstdint>
#include <span>

namespace bse {

// One uniform 64-bit output of the calling thread's generator. The generator
// is seeded from the operating system on its thread's first draw, and again
// on the first draw in a forked child, so that parent and child never share
// a sequence.
std::uint64_t next_random_bits();

// Fills the words from the operating system's entropy source; throws
// std::system_error if the system refuses it, so that nothing is ever drawn
// from a bad seed.
void draw_os_entropy(std::span<std::uint64_t> words);

}  // namespace bse
