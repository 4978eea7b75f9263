#include "app/cli/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/cli/commands.h"
#include "app/cli/version.h"

namespace pivora::cli {

CLI::Validator decimalNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                return "\"" + text + "\" is not a whole number in decimal digits";
            // The leading zeros go, or CLI11 would read the rest as octal.
            text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
            return {};
        },
        "");
}

CLI::Validator nonEmptyPath(const std::string& what) {
    return CLI::Validator([what](std::string& text) { return text.empty() ? "the " + what + " path is empty" : ""; },
                          "");
}

namespace {

// Printed without taking any memory.
void reportOutOfMemory() { std::fputs("pivora: not enough memory; nothing was written\n", stderr); }

int parseAndRun(std::span<const std::string> arguments) {
    CLI::App app{"Pivora Builder on the command line: build, inspect and extract picture packs; "
                 "make and read language archives."};
    app.set_version_flag("--version", std::string("pivora ") + kVersion);
    app.require_subcommand(1);
    std::vector<Command> commands;
    addPackCommands(app, commands);
    addLanguageCommands(app, commands);
    // CLI11 reads a C command line; an empty one is the program's name alone.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    if (argv.empty()) argv.push_back("pivora");
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    // require_subcommand leaves exactly one of the commands read.
    for (const Command& command : commands) {
        if (command.subcommand->parsed()) return command.work();
    }
    return 0;
}

// Whatever went to standard output must have reached it: a report into a
// full disk or /dev/full is no report, and cut-off JSON must not pass for a
// whole one. The streams' error states are sticky, so a write that failed
// early is found here too; its reason is told when the last flush met it.
int checkedOutput(int exitCode) {
    int error = 0;
    errno = 0;
    std::cout.flush();  // through to stdout as well, unless its buffer was swapped (the tests)
    if (std::cout.fail()) error = errno;
    errno = 0;
    if (std::fflush(stdout) != 0) error = errno;
    if (std::cout.good() && std::ferror(stdout) == 0) return exitCode;
    const std::string reason = error == 0 ? "" : ": " + std::error_code(error, std::generic_category()).message();
    std::fprintf(stderr, "pivora: cannot write to standard output%s\n", reason.c_str());
    // Run in-process (the tests), the next run starts with clean streams.
    std::cout.clear();
    std::clearerr(stdout);
    return exitCode == 0 ? kExitFailure : exitCode;
}

}  // namespace

int run(std::span<const std::string> arguments) {
    int exitCode = kExitFailure;
    try {
        exitCode = parseAndRun(arguments);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
    }
    return checkedOutput(exitCode);
}

}  // namespace pivora::cli
