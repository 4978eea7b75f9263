#include "app/cli/commands.h"

namespace pivora::cli {

namespace {
int g_exitCode = 0;
}

void setExitCode(int code) { g_exitCode = code; }
int exitCode() { return g_exitCode; }

}  // namespace pivora::cli
