#include "platform/console.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace pivora {

namespace {

std::atomic<bool>* g_interruptFlag = nullptr;
volatile sig_atomic_t g_interrupted = 0;

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void onInterrupt(int) {
    g_interrupted = 1;
    if (g_interruptFlag != nullptr) g_interruptFlag->store(true);
}

}  // namespace

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int terminalWidth() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = getenv("COLUMNS")) {
        try {
            const int n = std::stoi(columns);
            if (n > 0) return n;
        } catch (...) {
        }
    }
    return 80;
}

void raiseFlagOnInterrupt(std::atomic<bool>& flag) {
    g_interruptFlag = &flag;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP), Ctrl+\ (SIGQUIT) and a reader that went away
    // (SIGPIPE, as in "pivora build ... 2>&1 | head") end the work as Ctrl+C
    // does; a write to the gone reader then fails with EPIPE instead.
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(number, &action, nullptr);
}

bool interruptReceived() { return g_interrupted != 0; }

}  // namespace pivora
