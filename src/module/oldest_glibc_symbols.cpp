// Linked into the wheels alone (CMake option BSE_MANYLINUX), which must load
// on glibc 2.28 (RHEL 8, Ubuntu 20.04 and their kin) though built against a
// newer one.
//
// The linker binds each reference to the newest version of its symbol in the
// glibc it links against: pow to GLIBC_2.29 (the version without the old
// SVID error handling; its results are the same), and the pthread functions
// that moved from libpthread into libc to GLIBC_2.32 and 2.34. The static
// libstdc++ adds references of its own. The linker's --wrap=NAME (CMakeLists
// lists the names) turns every reference to NAME, the module's and
// libstdc++'s alike, into one to __wrap_NAME, defined here: a jump to the
// first version of the symbol, which every glibc of the architecture keeps,
// or a stand-in for the symbols that glibc 2.28 lacks.
#include <pthread.h>
#include <sys/random.h>

#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__)
#define BSE_GLIBC_FIRST_VERSION "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define BSE_GLIBC_FIRST_VERSION "GLIBC_2.17"
#else
#error "the manylinux link knows the first glibc symbol version of x86-64 and aarch64 only"
#endif

// first_NAME is NAME at the first version; __wrap_NAME jumps to it.
#define BSE_BIND_TO_FIRST_VERSION(name, result, parameters, arguments)              \
    extern "C" result first_##name parameters;                                    \
    __asm__(".symver first_" #name ", " #name "@" BSE_GLIBC_FIRST_VERSION);       \
    extern "C" result __wrap_##name parameters { return first_##name arguments; }

BSE_BIND_TO_FIRST_VERSION(pow, double, (double x, double y), (x, y))
BSE_BIND_TO_FIRST_VERSION(pthread_getattr_np, int, (pthread_t thread, pthread_attr_t* attributes),
                          (thread, attributes))
BSE_BIND_TO_FIRST_VERSION(pthread_attr_getstack, int,
                          (const pthread_attr_t* attributes, void** stack, std::size_t* size),
                          (attributes, stack, size))
BSE_BIND_TO_FIRST_VERSION(pthread_key_create, int, (pthread_key_t * key, void (*destructor)(void*)),
                          (key, destructor))
BSE_BIND_TO_FIRST_VERSION(pthread_key_delete, int, (pthread_key_t key), (key))
BSE_BIND_TO_FIRST_VERSION(pthread_getspecific, void*, (pthread_key_t key), (key))
BSE_BIND_TO_FIRST_VERSION(pthread_setspecific, int, (pthread_key_t key, const void* value), (key, value))
BSE_BIND_TO_FIRST_VERSION(pthread_rwlock_rdlock, int, (pthread_rwlock_t * lock), (lock))
BSE_BIND_TO_FIRST_VERSION(pthread_rwlock_wrlock, int, (pthread_rwlock_t * lock), (lock))
BSE_BIND_TO_FIRST_VERSION(pthread_rwlock_unlock, int, (pthread_rwlock_t * lock), (lock))

// glibc 2.32 and later say here whether the process has a single thread,
// which lets libstdc++ count shared_ptr references without atomic
// instructions; older glibcs lack the flag. Zero takes the process to have
// many threads: always correct, at the price of an atomic add where a
// display's plan is shared.
extern "C" {
char __wrap___libc_single_threaded = 0;
}

// libstdc++'s std::random_device refers to arc4random (glibc 2.36). The
// module never makes one (it seeds from getrandom: src/eval/random.cpp), but
// the static libstdc++ keeps the reference. Like glibc's own, this stand-in
// aborts rather than return a predictable word.
extern "C" std::uint32_t __wrap_arc4random() {
    std::uint32_t word;
    if (getrandom(&word, sizeof word, 0) != static_cast<ssize_t>(sizeof word)) std::abort();
    return word;
}
