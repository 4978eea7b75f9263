// The imaging benchmarks on their own (the build benchmark runs them too).
#include <cstdlib>

#include "bench/build/imaging_bench.h"

int main(int argc, char** argv) {
    pivora::runImagingBenchmarks(argc > 1 ? std::atoi(argv[1]) : 0);
    return 0;
}
