/*
 * Counts the program's fsync and fdatasync calls and, while a switch tied to an object's lifetime
 * is on, fails them with EIO without reaching the kernel.
 */
#include "tests/builder/failing_sync.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace pivora::testing {
namespace {

std::atomic<bool> failing{false};
std::atomic<int> asked{0};

int sync(long call, int fd) {
    ++asked;
    if (failing) {
        errno = EIO;
        return -1;
    }
    // Goes straight to the kernel: calling ::fsync here would lead back into this function.
    return static_cast<int>(::syscall(call, fd));
}

}  // namespace

FailingSyncs::FailingSyncs() {
    asked = 0;
    failing = true;
}
FailingSyncs::~FailingSyncs() { failing = false; }
int FailingSyncs::syncs() const { return asked; }

}  // namespace pivora::testing

// The program's calls reach these instead of the C library's.
extern "C" int fsync(int fd) { return pivora::testing::sync(SYS_fsync, fd); }
extern "C" int fdatasync(int fd) { return pivora::testing::sync(SYS_fdatasync, fd); }
