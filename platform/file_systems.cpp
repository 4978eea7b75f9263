/*
 * Compares the type number statfs reports for a path, links followed, with a fixed list.
 */
#include "platform/file_systems.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>

namespace pivora {

bool isKernelFileSystem(const std::filesystem::path& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    constexpr std::array<unsigned long, 10> kKernelTypes{
        PROC_SUPER_MAGIC,   SYSFS_MAGIC,     DEBUGFS_MAGIC,   TRACEFS_MAGIC,       SECURITYFS_MAGIC,
        CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC, PSTOREFS_MAGIC, EFIVARFS_MAGIC,
    };
    // Cast to the list's type: a magic number with its top bit set, such as BPF_FS_MAGIC, is
    // negative in a 32-bit signed f_type.
    return std::find(kKernelTypes.begin(), kKernelTypes.end(), static_cast<unsigned long>(info.f_type)) !=
           kKernelTypes.end();
}

}  // namespace pivora
