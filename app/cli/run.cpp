#include "app/cli/run.h"

#include <cstdio>
#include <new>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/cli/commands.h"
#include "app/cli/version.h"

namespace pivora::cli {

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

}  // namespace

int run(std::span<const std::string> arguments) {
    try {
        return parseAndRun(arguments);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        return kExitFailure;
    }
}

}  // namespace pivora::cli
