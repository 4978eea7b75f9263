#pragma once
// The commands' table, for run(): each subcommand with the work it does once
// the command line is read.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace pivora::cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitInterrupted = 130;  // a build or an extraction stopped by Ctrl+C, SIGTERM, ...

// A subcommand and its work, run when the command line named it; the work
// gives the exit code.
struct Command {
    const CLI::App* subcommand;
    std::function<int()> work;
};

// For whole-number options, before their range check: decimal digits and
// nothing else, so that "010" is ten and " 5" is refused as "5 " is. CLI11
// alone reads a number as C does: octal after a leading zero, hexadecimal
// after "0x", a sign and spaces before it.
CLI::Validator decimalNumber();

// For path options: an empty path is refused as "the <what> path is empty",
// not taken for the current folder or reported as a file named "".
CLI::Validator nonEmptyPath(const std::string& what);

// Each adds its subcommands to `app` and their rows to `commands`.
void addPackCommands(CLI::App& app, std::vector<Command>& commands);      // build, inspect, extract
void addLanguageCommands(CLI::App& app, std::vector<Command>& commands);  // lang pack | list | extract | catalogue

}  // namespace pivora::cli
