#pragma once
// The test program that links failing_threads.cpp has its own pthread_create
// in place of the C library's: it starts threads as usual, but while a
// FailingThreads lives only the first `allowed` of them start and the others
// fail with EAGAIN, as under a process limit or in low memory. Not for the
// ThreadSanitizer tree, whose runtime starts threads through the same call.
namespace pivora::testing {

class FailingThreads {
public:
    explicit FailingThreads(int allowed);
    ~FailingThreads();
    FailingThreads(const FailingThreads&) = delete;
    FailingThreads& operator=(const FailingThreads&) = delete;

    // The threads asked for while it lived, and those refused.
    int asked() const;
    int refused() const;
};

}  // namespace pivora::testing
