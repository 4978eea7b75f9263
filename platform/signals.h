#pragma once
// Signals that end the program, and the named temporary files they must not
// leave behind.
//
// A file being written under a temporary name (where the file system has no
// unnamed files) is remembered here while it has that name. From
// prepareProcess() on, an interrupt, a termination request, a hang-up, a quit
// (Ctrl+\ on a terminal) or a broken pipe removes every remembered file and
// then ends the process by that same signal, as it would have ended without
// us; a command that stops its work cleanly instead (raiseFlagOnInterrupt)
// takes the signals over.
namespace pivora {

// Remembers `path` (a temporary file about to be made, or made) until
// forgetTemporaryFile; the number to forget it by, or -1 when no more can be
// remembered (the file is then only removed as usual). `path` is copied.
int rememberTemporaryFile(const char* path);
void forgetTemporaryFile(int number);

// Installs the handler that removes the remembered files and then ends the
// process by the signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE).
void removeTemporaryFilesOnSignals();

// What that handler does before it ends the process; safe in a signal
// handler. Files that are gone already are passed over.
void removeTemporaryFilesNow();

}  // namespace pivora
