#pragma once
// Memory the program asks the system about.
#include <cstddef>

namespace pivora {

// Asks the system to back `bytes` of memory at `memory`, not yet touched,
// with large pages where it can (2 MiB on x86-64 Linux), so that filling a
// picture costs a few page faults instead of one for every 4 KiB. Only
// blocks of several large pages are worth it; smaller ones, and systems
// without large pages, are left as they are. The memory stays the caller's.
void preferLargePages(void* memory, std::size_t bytes);

}  // namespace pivora
