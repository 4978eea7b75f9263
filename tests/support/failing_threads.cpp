/*
 * Replaces pthread_create for the whole test program and refuses threads once a set number has
 * been asked for. A FailingThreads object only sets and clears the shared atomics, which the
 * replacement reads on each call, so two such objects alive at once would overwrite each other's
 * limit.
 */
#include "tests/support/failing_threads.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>

namespace pivora::testing {
namespace {

std::atomic<int> allowedThreads{-1};  // -1: every thread starts
std::atomic<int> askedThreads{0};
std::atomic<int> refusedThreads{0};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

Create realCreate() {
    // RTLD_NEXT finds the definition after this one, the C library's; a plain lookup could find
    // this replacement and recurse.
    static const Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return real;
}

}  // namespace

FailingThreads::FailingThreads(int allowed) {
    askedThreads = 0;
    refusedThreads = 0;
    allowedThreads = allowed;
}
FailingThreads::~FailingThreads() { allowedThreads = -1; }
int FailingThreads::asked() const { return askedThreads; }
int FailingThreads::refused() const { return refusedThreads; }

}  // namespace pivora::testing

// The program's threads, std::thread's among them, start here.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using namespace pivora::testing;
    const int allowed = allowedThreads.load();
    if (allowed >= 0) {
        // With allowed = 2 the calls get n = 0, 1, 2: two start and the third is refused.
        const int n = askedThreads.fetch_add(1);
        if (n >= allowed) {
            ++refusedThreads;
            return EAGAIN;
        }
    }
    return realCreate()(thread, attributes, start, argument);
}
