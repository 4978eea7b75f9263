#pragma once
// Within imaging/: the filters behind stretchPicture and stretchInto, each in
// a file of its own, and how the preview's rows are shared out. The callers
// have checked the sizes and the depth; each path may throw std::bad_alloc
// before it writes anything.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "core/picture.h"

namespace pivora::detail {

// One band per thread, 0 (or less) meaning one per core; never more bands
// than rows.
int bandCount(int threads, int rows);

// Calls work(band, firstRow, endRow) for `bands` runs of nearly equal length
// that together make rows 0 .. rows - 1, each on a thread of its own and the
// first on the calling thread. Every output row depends only on the source
// and on the tables, never on the band it falls in, so the bytes are the
// same for any number of bands. A thread that cannot be started leaves its
// band to the calling thread. `work` allocates nothing and does not throw.
template <typename Work>
void inBands(int rows, int bands, const Work& work) {
    const auto start = [&](int band) { return static_cast<int>(static_cast<long long>(rows) * band / bands); };
    if (bands <= 1) {
        work(0, 0, rows);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(bands - 1);  // before any row is written, so a failure here writes nothing
    for (int band = 1; band < bands; ++band) {
        const int firstRow = start(band), endRow = start(band + 1);
        try {
            helpers.emplace_back([&work, band, firstRow, endRow] { work(band, firstRow, endRow); });
        } catch (const std::exception&) {
            work(band, firstRow, endRow);
        }
    }
    work(0, 0, start(1));
    for (std::thread& helper : helpers) helper.join();
}

// 24 bits in: the exact area average (area_stretch.cpp).
void areaStretch(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                 int height, int threads);

// 32 bits in and out: the Mitchell filter, all four channels, on the calling
// thread (mitchell_stretch.cpp). `out` has the output size and 32 bits.
void mitchellStretch(const Picture& source, Picture& out, bool exactFifth);

// 32 bits in, blue, green, red out: the same filter for the colours alone,
// the same bytes as mitchellStretch's first three channels
// (mitchell_colours.cpp).
void mitchellColours(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                     int height, bool exactFifth, int threads);

}  // namespace pivora::detail
