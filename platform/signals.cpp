#include "platform/signals.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace pivora {

namespace {

// Enough for every file one command keeps open at once (an extraction writes
// 32), with room to spare.
constexpr std::size_t kRememberedFiles = 128;

// One remembered path. Its characters are atomic so that the handler, which
// may run on any thread at any moment, reads them without a race; the version
// is odd while they change, and a handler that finds it changed or odd leaves
// the path alone (it is being remembered or forgotten, so there is no file of
// that name yet, or no more).
struct RememberedFile {
    std::atomic<bool> taken{false};
    std::atomic<unsigned> version{0};
    std::array<std::atomic<char>, PATH_MAX> path{};
};

RememberedFile g_files[kRememberedFiles];

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free &&
                  std::atomic<char>::is_always_lock_free,
              "read from a signal handler");

void writePath(RememberedFile& file, const char* path, std::size_t length) {
    const unsigned version = file.version.load(std::memory_order_relaxed);
    file.version.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < length; ++i) file.path[i].store(path[i], std::memory_order_relaxed);
    file.path[length].store('\0', std::memory_order_relaxed);
    file.version.store(version + 2, std::memory_order_release);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void onEndingSignal(int number) {
    removeTemporaryFilesNow();
    // Ends the process as the signal would have: it is delivered again as
    // soon as the handler returns.
    ::signal(number, SIG_DFL);
    ::raise(number);
}

}  // namespace

int rememberTemporaryFile(const char* path) {
    const std::size_t length = ::strlen(path);
    if (length >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < kRememberedFiles; ++i) {
        bool free = false;
        if (!g_files[i].taken.compare_exchange_strong(free, true, std::memory_order_acquire)) continue;
        writePath(g_files[i], path, length);
        return static_cast<int>(i);
    }
    return -1;
}

void forgetTemporaryFile(int number) {
    if (number < 0 || static_cast<std::size_t>(number) >= kRememberedFiles) return;
    RememberedFile& file = g_files[number];
    writePath(file, "", 0);
    file.taken.store(false, std::memory_order_release);
}

void removeTemporaryFilesNow() {
    const int savedErrno = errno;
    for (RememberedFile& file : g_files) {
        if (!file.taken.load(std::memory_order_acquire)) continue;
        const unsigned before = file.version.load(std::memory_order_acquire);
        if (before % 2 != 0) continue;
        char path[PATH_MAX];
        for (std::size_t i = 0; i < PATH_MAX; ++i) {
            path[i] = file.path[i].load(std::memory_order_relaxed);
            if (path[i] == '\0') break;
        }
        path[PATH_MAX - 1] = '\0';
        std::atomic_thread_fence(std::memory_order_acquire);
        if (file.version.load(std::memory_order_relaxed) != before || path[0] == '\0') continue;
        ::unlink(path);
    }
    errno = savedErrno;
}

void removeTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    // The others wait while the files are removed, so that two signals at
    // once do not end the process half-way.
    for (const int number : kEndingSignals) sigaddset(&action.sa_mask, number);
    action.sa_flags = 0;
    for (const int number : kEndingSignals) ::sigaction(number, &action, nullptr);
}

}  // namespace pivora
