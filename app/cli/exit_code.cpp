/*
 * Keeps one exit code, and turns running out of memory in guarded work into a message and code 1.
 */
#include <cstdio>
#include <new>

#include "app/cli/commands.h"

namespace pivora::cli {

namespace {
int g_exitCode = 0;
constexpr int kExitFailure = 1;
}

void setExitCode(int code) { g_exitCode = code; }
int exitCode() { return g_exitCode; }

// A fixed literal, so the report builds no string.
void reportOutOfMemory() { std::fputs("pivora: not enough memory; nothing was written\n", stderr); }

void runGuarded(const std::function<void()>& work) {
    try {
        // Exceptions other than std::bad_alloc reach the caller.
        work();
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        setExitCode(kExitFailure);
    }
}

}  // namespace pivora::cli
