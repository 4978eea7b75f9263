#pragma once
// pivora: the command line. Builds, inspects and extracts packs; lists,
// packs and extracts language archives.
#include <span>
#include <string>

namespace pivora::cli {

// Runs one command line and gives the process's exit code: 0 when the command
// did what it was asked, 1 when it failed (with the reason on standard error),
// 130 when a build or an extraction was interrupted, and CLI11's own codes
// for a command line it cannot read.
//
// `arguments` is the command line as the program was started with it, its
// name first (argv[0], shown in the usage line of the help and of a parse
// error); an empty list reads as "pivora" with nothing after it.
//
// Memory running out anywhere (std::bad_alloc) ends it with "not enough
// memory" and exit code 1; whatever a command had begun to write is removed
// on the way out, since every output is written to a file that takes its name
// only when complete.
//
// What a command wrote to standard output must have reached it: a failed
// write there (a full disk, /dev/full) is told on standard error as "cannot
// write to standard output" and turns exit code 0 into 1.
int run(std::span<const std::string> arguments);

}  // namespace pivora::cli
