#pragma once
// The text console the command line runs in.
#include <atomic>

namespace pivora {

// True when standard error is a terminal (a progress bar may be drawn there).
bool stderrIsTerminal();

// Columns of the terminal on standard error; 80 when unknown.
int terminalWidth();

// From now on an interrupt (Ctrl+C, Ctrl+\), a termination request, a hang-up
// or a broken pipe sets `flag` instead of ending the process, so work in
// progress can stop cleanly. The flag must live for the rest of the process.
void raiseFlagOnInterrupt(std::atomic<bool>& flag);

// True once an interrupt has arrived since raiseFlagOnInterrupt.
bool interruptReceived();

}  // namespace pivora
