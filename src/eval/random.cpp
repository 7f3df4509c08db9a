#include "random.h"

#include <unistd.h>

#include <random>

namespace bse {

namespace {

// xoshiro256** (Blackman and Vigna): 256 bits of state, period 2**256 - 1.
class Xoshiro256StarStar {
public:
    // Never all zero: that state is a fixed point of the generator.
    void seed_from_os() {
        std::random_device entropy;
        do {
            for (std::uint64_t& word : state_)
                word = (std::uint64_t{entropy()} << 32) | std::uint64_t{entropy()};
        } while ((state_[0] | state_[1] | state_[2] | state_[3]) == 0);
    }

    std::uint64_t next() {
        const std::uint64_t result = rotate_left(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotate_left(state_[3], 45);
        return result;
    }

private:
    static std::uint64_t rotate_left(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t state_[4] = {};
};

struct ThreadGenerator {
    Xoshiro256StarStar generator;
    pid_t seeded_in = 0;  // no process has id 0: not seeded yet
};

thread_local ThreadGenerator thread_generator;

}  // namespace

std::uint64_t next_random_bits() {
    ThreadGenerator& current = thread_generator;
    // A forked child inherits its parent's state; a new process id shows it.
    const pid_t process = getpid();
    if (current.seeded_in != process) {
        current.generator.seed_from_os();
        current.seeded_in = process;
    }
    return current.generator.next();
}

}  // namespace bse
