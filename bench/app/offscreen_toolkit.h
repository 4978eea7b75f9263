#pragma once
// For the benchmarks that run the desktop program in their own process on the
// offscreen screen: a quiet toolkit.
#include <filesystem>

namespace pivora::bench {

// A private runtime folder (mode 0700), as the desktop tests use, silences the
// toolkit's warning about a missing one. Returns the folder made, for removal
// at the end; empty when the environment gave one. Before the platform exists.
std::filesystem::path usePrivateRuntimeFolder();

// Drops the offscreen platform's notes that it cannot raise a window or pass
// on size hints, said each time a window or dialog is shown; every other
// message goes on to the toolkit's handler. After the platform exists.
void quietOffscreenNotes();

}  // namespace pivora::bench
