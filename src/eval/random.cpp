#include "random.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace bse {

namespace {

// xoshiro256** (Blackman and Vigna): 256 bits of state, period 2**256 - 1.
class Xoshiro256StarStar {
public:
    // If the operating system refuses entropy, draw_os_entropy throws and
    // the module boundary reports the fault: no draw comes from a bad seed.
    void seed_from_os() {
        do {
            draw_os_entropy(state_);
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

// getrandom(2) rather than std::random_device: the libstdc++ that the wheels
// link statically implements random_device with arc4random, which glibc has
// only since 2.36, while getrandom reaches back to glibc 2.25, so the wheels
// load on older systems. It blocks only until the kernel's pool is first
// filled, early in boot.
void draw_os_entropy(std::span<std::uint64_t> words) {
    auto* bytes = reinterpret_cast<unsigned char*>(words.data());
    std::size_t left = words.size_bytes();
    while (left > 0) {
        const ssize_t got = getrandom(bytes, left, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        bytes += got;
        left -= static_cast<std::size_t>(got);
    }
}

std::uint64_t next_random_bits() {
    ThreadGenerator& current = thread_generator;
    if (current.needs_seed()) current.seed();
    return current.generator.next();
}

}  // namespace bse
