#pragma once
// Within imaging/: the filters behind stretchPicture and stretchInto, each in
// a file of its own, and how the preview's rows are shared out. The callers
// have checked the sizes and the depth; each path may throw std::bad_alloc
// before it writes anything.
#include <cstddef>
#include <cstdint>

#include "core/picture.h"
#include "work/work_pool.h"

namespace pivora::detail {

// One band per thread, 0 (or less) meaning one per processor this process
// may use; never more bands than rows.
int bandCount(int threads, int rows);

// Calls work(band, firstRow, endRow) for `bands` runs of nearly equal length
// that together make rows 0 .. rows - 1, on the work pool (the calling thread
// among its threads). Every output row depends only on the source and on the
// tables, never on the band it falls in, so the bytes are the same for any
// number of bands. A thread that cannot be started leaves its bands to the
// others. `work` allocates nothing and does not throw.
template <typename Work>
void inBands(int rows, int bands, const Work& work) {
    const auto start = [&](int band) { return static_cast<int>(static_cast<long long>(rows) * band / bands); };
    if (bands <= 1) {
        work(0, 0, rows);
        return;
    }
    runEach(static_cast<std::size_t>(bands), bands, [&](std::size_t i) {
        const int band = static_cast<int>(i);
        work(band, start(band), start(band + 1));
    });
}

// 24 bits in: the exact area average (area_stretch.cpp).
void areaStretch(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                 int height, int threads);

// 32 bits in and out: the Mitchell filter, all four channels, on the calling
// thread (mitchell_stretch.cpp). `out` has the output size and 32 bits.
void mitchellStretch(const Picture& source, Picture& out, bool exactFifth);

// 32 bits in, blue, green, red out: the same filter, each output row
// flattened onto white as the encoder flattens (flatten_rows.h), so that at
// one fifth the rows are those the reduced stream is encoded from
// (mitchell_stretch.cpp).
void mitchellFlattened(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                       int height, bool exactFifth, int threads);

}  // namespace pivora::detail
