#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pivora {

void lowerThisThreadsPriority() {
    // On Linux a thread's nice value is its own; 5 lets the user-interface
    // thread and the desktop run first while the encoders fill every core
    // (a thread of nice 5 gets a quarter of a processor it shares with one of
    // nice 0). Lower still, the work a confirmed cancel waits for (the rest
    // of the step in progress) crawls on a processor shared with another
    // program's busy thread: at 10, a tenth of it, 0.2 to 0.5 s instead of
    // 0.02 s. An unprivileged thread cannot raise its priority again.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, 5);
}

}  // namespace pivora
