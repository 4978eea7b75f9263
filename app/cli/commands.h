#pragma once
// The commands' table, for run(): each subcommand with the work it does once
// the command line is read.
#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace pivora::cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitInterrupted = 130;  // a build stopped by Ctrl+C

// A subcommand and its work, run when the command line named it; the work
// gives the exit code.
struct Command {
    const CLI::App* subcommand;
    std::function<int()> work;
};

// Each adds its subcommands to `app` and their rows to `commands`.
void addPackCommands(CLI::App& app, std::vector<Command>& commands);      // build, inspect, extract
void addLanguageCommands(CLI::App& app, std::vector<Command>& commands);  // lang pack | list | extract | catalogue

}  // namespace pivora::cli
