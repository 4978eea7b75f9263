#pragma once
// What each program's main() does first, before any file is opened.
namespace pivora {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that the
// program was started without ("pivora build ... 2>&-"). A closed one would
// otherwise be the next file opened, and whatever is meant for standard
// error or output (progress lines, reports) would be written into that file:
// a pack, an extracted picture. False when one stays closed (not even
// /dev/null could be opened); the program then must not go on.
//
// Ignores SIGXFSZ too: a write past the file-size limit ("ulimit -f") then
// fails with "File too large", which is reported and leaves no temporary
// file, instead of killing the program in the middle of it.
//
// From here on a signal that ends the program (an interrupt, a termination
// request, a hang-up, ...) first removes the named temporary files being
// written (platform/signals.h); a command that stops its work cleanly on
// such a signal takes them over with raiseFlagOnInterrupt.
bool prepareProcess();

}  // namespace pivora
