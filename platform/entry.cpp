#include "platform/entry.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/signals.h"

namespace pivora {

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A stand-in for descriptor `fd`: /dev/null, or where there is none (a bare
// chroot) a descriptor of the root folder that reads and writes nothing.
bool fillClosed(int fd) {
    int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (opened < 0) opened = ::open("/", O_PATH | O_CLOEXEC);
    if (opened < 0) return false;
    if (opened == fd) {
        // Opened with O_CLOEXEC like every file of ours, but a program we
        // start (none yet) must find its standard descriptors too.
        return ::fcntl(fd, F_SETFD, 0) == 0;
    }
    const bool moved = ::dup2(opened, fd) == fd;  // dup2 clears close-on-exec
    ::close(opened);
    return moved;
}

}  // namespace

bool prepareProcess() {
    ::signal(SIGXFSZ, SIG_IGN);
    removeTemporaryFilesOnSignals();
    // In order, so that a lower closed descriptor is filled before a higher
    // one is looked at: open() takes the lowest free number.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!isOpen(fd) && !fillClosed(fd)) return false;
    }
    return true;
}

}  // namespace pivora
