#include "random.h"

#include <pthread.h>

#include <atomic>
#include <random>

namespace bse {

namespace {

// xoshiro256** (Blackman and Vigna): 256 bits of state, period 2**256 - 1.
class Xoshiro256StarStar {
public:
    // If the operating system refuses entropy, std::random_device throws and
    // the module boundary reports the fault: no draw comes from a bad seed.
    void seed_from_os() {
        std::random_device entropy;
        do {
            for (std::uint64_t& word : state_) word = (std::uint64_t{entropy()} << 32) | std::uint64_t{entropy()};
        } while ((state_[0] | state_[1] | state_[2] | state_[3]) == 0);  // all zero is a fixed point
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

// How many forks separate this process from the one that loaded the module.
// Only a child's fork handler writes it, while the child has a single thread;
// a generator seeded under a smaller count was copied from a parent. Counting
// forks costs nothing per draw, unlike asking for the process id each time.
std::atomic<unsigned> forks_of_this_process{0};

void count_fork_in_child() { forks_of_this_process.fetch_add(1, std::memory_order_relaxed); }

// Registered once, before the first generator is seeded.
void watch_forks() {
    static const int registered = pthread_atfork(nullptr, nullptr, count_fork_in_child);
    (void)registered;
}

struct ThreadGenerator {
    Xoshiro256StarStar generator;
    bool seeded = false;
    unsigned seeded_after_forks = 0;

    bool needs_seed() const {
        return !seeded || seeded_after_forks != forks_of_this_process.load(std::memory_order_relaxed);
    }

    void seed() {
        watch_forks();
        generator.seed_from_os();
        seeded = true;
        seeded_after_forks = forks_of_this_process.load(std::memory_order_relaxed);
    }
};

thread_local ThreadGenerator thread_generator;

}  // namespace

std::uint64_t next_random_bits() {
    ThreadGenerator& current = thread_generator;
    if (current.needs_seed()) current.seed();
    return current.generator.next();
}

}  // namespace bse
