// pivora: the command line. Builds, inspects and extracts packs; lists,
// packs and extracts language archives.
#include <CLI/CLI.hpp>
#include <new>

#include "app/cli/commands.h"
#include "app/cli/version.h"

int main(int argc, char** argv) try {
    CLI::App app{"Pivora Builder on the command line: build, inspect and extract picture packs; "
                 "make and read language archives."};
    app.set_version_flag("--version", std::string("pivora ") + pivora::cli::kVersion);
    app.require_subcommand(1);
    pivora::cli::addPackCommands(app);
    pivora::cli::addLanguageCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return pivora::cli::exitCode();
} catch (const std::bad_alloc&) {
    // Each command removes what it began to write; this catches the rest
    // (reading the command line, printing help).
    pivora::cli::reportOutOfMemory();
    return 1;
}
