#pragma once
#include <CLI/CLI.hpp>

namespace pivora::cli {

// Each adds its subcommands; a subcommand's callback does the work and
// records its exit code with setExitCode.
void addPackCommands(CLI::App& app);      // build, inspect, extract
void addLanguageCommands(CLI::App& app);  // lang pack | list | extract | catalogue

void setExitCode(int code);
int exitCode();

}  // namespace pivora::cli
