#pragma once
// Runs the command line in the test's own process, as `pivora ARGS...` would,
// and keeps what it wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/run.h"

namespace pivora::testing {

struct CommandRun {
    int exitCode = 0;
    std::string out;
    std::string err;
};

inline CommandRun pivora(std::vector<std::string> args) {
    args.insert(args.begin(), "pivora");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    CommandRun run;
    run.exitCode = cli::run(args);
    run.out = ::testing::internal::GetCapturedStdout();
    run.err = ::testing::internal::GetCapturedStderr();
    return run;
}

}  // namespace pivora::testing
