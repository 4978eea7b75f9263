#pragma once
// The test program that links failing_sync.cpp has its own fsync and
// fdatasync in place of the C library's: they sync as usual, but fail with
// EIO while a FailingSyncs lives, as a disk does that cannot keep what it
// was given. That is the one way to see, from outside, that a file is synced
// before it takes its target's place.
namespace pivora::testing {

class FailingSyncs {
public:
    FailingSyncs();
    ~FailingSyncs();
    FailingSyncs(const FailingSyncs&) = delete;
    FailingSyncs& operator=(const FailingSyncs&) = delete;

    // The syncs asked for while it lived.
    int syncs() const;
};

}  // namespace pivora::testing
