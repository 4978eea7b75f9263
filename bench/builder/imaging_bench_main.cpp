// pivora-bench-imaging: the imaging benchmarks alone (the preview stretch and
// decoding), without the builds that pivora-bench-build runs before them.
#include <algorithm>
#include <thread>

#include "bench/builder/imaging_bench.h"

int main() {
    pivora::runImagingBenchmarks(std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    return 0;
}
