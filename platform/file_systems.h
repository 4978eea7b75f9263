#pragma once
// What kind of file system a path lies on.
#include <filesystem>

namespace pivora {

// True when `folder` lies on one of the kernel's own file systems (/proc,
// /sys, and the debug, tracing, control-group and security ones mounted
// under /sys): they show the system's state, and no file of ours can be made
// there. False when it lies elsewhere or cannot be looked at.
bool isKernelFileSystem(const std::filesystem::path& folder);

}  // namespace pivora
