#pragma once
// The two measuring helpers the builder and imaging benchmarks share.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace pivora {

// Wall-clock seconds that `work` takes.
inline double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value (the upper one of the two middle values of an even count).
inline double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace pivora
