#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pivora {

void lowerThisThreadsPriority() {
    // On Linux a thread's nice value is its own; 10 lets the user-interface
    // thread and the desktop run first while the encoders fill every core.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, 10);
}

}  // namespace pivora
