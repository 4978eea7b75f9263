#pragma once
// How many processors this process may use.

namespace pivora {

// The processors the process may run on (its affinity mask), fewer when its
// control group's CPU quota allows less (a quota of 2.5 CPUs counts as 3);
// at least 1.
int usableCpuCount();

}  // namespace pivora
