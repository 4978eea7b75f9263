#include "platform/cpus.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace pivora {

namespace {

int affinityCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

// The whole CPUs of the control group's quota ("cpu.max": "max 100000" or
// "250000 100000"), 0 when there is none or it cannot be read.
int quotaCount() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line, group;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) == 0) group = line.substr(3);
    }
    if (group.empty()) return 0;
    std::ifstream max("/sys/fs/cgroup" + group + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(max >> quota >> period) || quota == "max" || period <= 0) return 0;
    try {
        const long long q = std::stoll(quota);
        return q > 0 ? static_cast<int>((q + period - 1) / period) : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

int usableCpuCount() {
    // The quota is read from two files once: every preview redraw asks, and
    // a control group's quota is set when the program starts. The affinity
    // is one system call and may change, so it is asked each time.
    static const int quota = quotaCount();
    int n = affinityCount();
    if (quota > 0) n = n > 0 ? std::min(n, quota) : quota;
    return std::max(n, 1);
}

}  // namespace pivora
