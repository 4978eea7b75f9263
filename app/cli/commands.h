#pragma once
#include <CLI/CLI.hpp>
#include <functional>

namespace pivora::cli {

// Each adds its subcommands; a subcommand's callback does the work and
// records its exit code with setExitCode.
void addPackCommands(CLI::App& app);      // build, inspect, extract
void addLanguageCommands(CLI::App& app);  // lang pack | list | extract | catalogue

void setExitCode(int code);
int exitCode();

// Runs a command's work. Memory running out anywhere in it (std::bad_alloc)
// ends it with "not enough memory" and exit code 1; whatever it had begun to
// write is removed on the way out, since every output is written to a file
// that takes its name only when complete.
void runGuarded(const std::function<void()>& work);

// The message for memory running out, printed without taking any memory.
void reportOutOfMemory();

}  // namespace pivora::cli
