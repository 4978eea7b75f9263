// The Mitchell–Netravali resampling (B = C = 1/3) of a 32-bit picture, all
// four channels alike, horizontal pass first into 8-bit values, then the
// vertical pass: into a 32-bit picture, or (the preview) in bands of rows,
// each row flattened onto white by the encoder's own row flattening as it is
// finished.
#include <cstring>
#include <vector>

#include "imaging/flatten_rows.h"
#include "imaging/mitchell_axis.h"
#include "imaging/stretch_paths.h"

namespace pivora::detail {
namespace {

void widenRow(const std::uint8_t* row, int width, F32x4* pixels) {
    int j = 0;
    for (; j + 4 <= width; j += 4, row += 16) widenSixteenBytes(row, pixels + j);
    for (; j < width; ++j, row += 4) {
        const U8x4 b = {row[0], row[1], row[2], row[3]};
        pixels[j] = __builtin_convertvector(b, F32x4);
    }
}

// The horizontal pass of kRows source rows at once (so that each weight,
// loaded once, serves every row): their rounded 8-bit results, kept as
// floats for the vertical pass.
template <bool kExact, int kRows>
void filterRows(const Picture& source, int firstRow, const FilterAxis& across, F32x4* pixels,
                F32x4* const* out) {
    const std::size_t inWidth = static_cast<std::size_t>(source.width);
    for (int r = 0; r < kRows; ++r) widenRow(source.row(firstRow + r), source.width, pixels + r * inWidth);
    const int taps = across.taps;
    const int outWidth = static_cast<int>(across.first.size());
    for (int i = 0; i < outWidth; ++i) {
        const F32x4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        const F32x4* p = pixels + across.first[i];
        const float weightSum = across.sum[i], inverseSum = across.inverseSum[i];
        if constexpr (kRows == 4) {
            // Spelt out so that the sums stay in registers at any optimisation
            // level; even and odd taps apart, eight chains of additions keep
            // the adder busy instead of waiting on one another.
            F32x4 e0 = kZero4, e1 = kZero4, e2 = kZero4, e3 = kZero4;
            F32x4 o0 = kZero4, o1 = kZero4, o2 = kZero4, o3 = kZero4;
            const F32x4 *p1 = p + inWidth, *p2 = p + 2 * inWidth, *p3 = p + 3 * inWidth;
            int t = 0;
            for (; t + 1 < taps; t += 2) {
                const F32x4 we = w[t], wo = w[t + 1];
                e0 += we * p[t];
                e1 += we * p1[t];
                e2 += we * p2[t];
                e3 += we * p3[t];
                o0 += wo * p[t + 1];
                o1 += wo * p1[t + 1];
                o2 += wo * p2[t + 1];
                o3 += wo * p3[t + 1];
            }
            if (t < taps) {
                const F32x4 we = w[t];
                e0 += we * p[t];
                e1 += we * p1[t];
                e2 += we * p2[t];
                e3 += we * p3[t];
            }
            out[0][i] = roundedPixel<kExact>(e0 + o0, weightSum, inverseSum);
            out[1][i] = roundedPixel<kExact>(e1 + o1, weightSum, inverseSum);
            out[2][i] = roundedPixel<kExact>(e2 + o2, weightSum, inverseSum);
            out[3][i] = roundedPixel<kExact>(e3 + o3, weightSum, inverseSum);
        } else {
            static_assert(kRows == 1);
            F32x4 even = kZero4, odd = kZero4;  // two sums halve the chain of dependent additions
            int t = 0;
            for (; t + 1 < taps; t += 2) {
                even += w[t] * p[t];
                odd += w[t + 1] * p[t + 1];
            }
            if (t < taps) even += w[t] * p[t];
            out[0][i] = roundedPixel<kExact>(even + odd, weightSum, inverseSum);
        }
    }
}

// The lanes of a vector of whole numbers 0..255 as the first byte of each
// 32-bit lane: adding 1.5 * 2^23 puts a whole number into the low mantissa bits.
inline U8x16 lowBytes(F32x4 q) { return __builtin_bit_cast(U8x16, q + 12582912.0f); }

// One finished output row as blue, green, red, alpha bytes.
void writeRow(std::uint8_t* to, int width, const F32x4* values) {
    for (int x = 0; x < width; ++x, to += 4) {
        const U8x16 bytes = lowBytes(values[x]);
        to[0] = bytes[0];
        to[1] = bytes[4];
        to[2] = bytes[8];
        to[3] = bytes[12];
    }
}

// The ring of horizontally filtered rows: source rows go through the
// horizontal pass, kGroup at a time while that many are left, into ring row
// r % ringRows.
template <bool kExact>
struct FilteredRing {
    const Picture& source;
    const FilterAxis& across;
    int ringRows, width;
    std::vector<F32x4> pixels, ring;
    int filteredRows = 0;  // source rows 0 .. filteredRows - 1 have been through the horizontal pass

    FilteredRing(const Picture& s, const FilterAxis& a, int taps)
        : source(s), across(a), ringRows(taps + kGroup - 1), width(static_cast<int>(a.first.size())),
          pixels(static_cast<std::size_t>(s.width) * kGroup),
          ring(static_cast<std::size_t>(ringRows) * width) {}

    const F32x4* row(int r) const { return ring.data() + static_cast<std::size_t>(r % ringRows) * width; }

    // Rows ahead of need are fine: the ring keeps kGroup - 1 rows more than a window.
    void filterUpTo(int end) {
        while (filteredRows < end) {
            F32x4* out[kGroup];
            const int group = filteredRows + kGroup <= source.height ? kGroup : 1;
            for (int r = 0; r < group; ++r)
                out[r] = ring.data() + static_cast<std::size_t>((filteredRows + r) % ringRows) * width;
            if (group == kGroup) filterRows<kExact, kGroup>(source, filteredRows, across, pixels.data(), out);
            else filterRows<kExact, 1>(source, filteredRows, across, pixels.data(), out);
            filteredRows += group;
        }
    }
};

// The vertical pass of output row y from the ring's rows with a weight, each
// output pixel summed in registers, into `sums`.
template <bool kExact>
void sumDown(const FilteredRing<kExact>& ring, const FilterAxis& down, int y, std::vector<const F32x4*>& rows,
             std::vector<F32x4>& rowWeights, F32x4* sums) {
    const int width = ring.width, first = down.first[y];
    rows.clear();
    rowWeights.clear();
    for (int t = 0; t < down.taps; ++t) {
        const F32x4 w = down.weights[static_cast<std::size_t>(y) * down.taps + t];
        if (w[0] == 0.0f) continue;
        rows.push_back(ring.row(first + t));
        rowWeights.push_back(w);
    }
    const int count = static_cast<int>(rows.size());
    const float weightSum = down.sum[y], inverseSum = down.inverseSum[y];
    int x = 0;
    for (; x + 4 <= width; x += 4) {  // four pixels share each weight load and keep four chains going
        F32x4 a = kZero4, b = kZero4, c = kZero4, d = kZero4;
        for (int t = 0; t < count; ++t) {
            const F32x4 w = rowWeights[t];
            const F32x4* r = rows[t] + x;
            a += w * r[0];
            b += w * r[1];
            c += w * r[2];
            d += w * r[3];
        }
        sums[x] = roundedPixel<kExact>(a, weightSum, inverseSum);
        sums[x + 1] = roundedPixel<kExact>(b, weightSum, inverseSum);
        sums[x + 2] = roundedPixel<kExact>(c, weightSum, inverseSum);
        sums[x + 3] = roundedPixel<kExact>(d, weightSum, inverseSum);
    }
    for (; x < width; ++x) {
        F32x4 a = kZero4;
        for (int t = 0; t < count; ++t) a += rowWeights[t] * rows[t][x];
        sums[x] = roundedPixel<kExact>(a, weightSum, inverseSum);
    }
}

// The working rows of one run of output rows: the ring, one row of sums, the
// rows with a weight under the current output row and their weights.
template <bool kExact>
struct MitchellRows {
    FilteredRing<kExact> ring;
    std::vector<F32x4> sums;
    std::vector<const F32x4*> rows;
    std::vector<F32x4> rowWeights;

    MitchellRows(const Picture& source, const FilterAxis& across, const FilterAxis& down)
        : ring(source, across, down.taps), sums(ring.width) {
        rows.reserve(down.taps);
        rowWeights.reserve(down.taps);
    }
};

// Horizontal pass first, one source row at a time into a ring of the rows
// the current output row still needs, then the vertical pass from the ring:
// output rows firstRow .. endRow - 1, each handed to finished(y, sums) once
// summed. Every row depends only on the source and the tables, never on
// where the run starts. Allocates nothing.
template <bool kExact, typename Finished>
void mitchellPasses(MitchellRows<kExact>& work, const FilterAxis& down, int firstRow, int endRow,
                    const Finished& finished) {
    if (firstRow >= endRow) return;
    work.ring.filteredRows = down.first[firstRow];
    for (int y = firstRow; y < endRow; ++y) {
        work.ring.filterUpTo(down.first[y] + down.taps);
        sumDown(work.ring, down, y, work.rows, work.rowWeights, work.sums.data());
        finished(y, work.sums.data());
    }
}

template <bool kExact>
void stretchWhole(const Picture& source, const FilterAxis& across, const FilterAxis& down, Picture& out) {
    MitchellRows<kExact> work(source, across, down);
    mitchellPasses(work, down, 0, out.height,
                   [&](int y, const F32x4* values) { writeRow(out.row(y), out.width, values); });
}

// The rows of one band of the flattened stretch: the four channels, then
// blue, green, red, X over white.
template <bool kExact>
struct FlattenedRows : MitchellRows<kExact> {
    std::vector<std::uint8_t> bgra, bgrx;

    FlattenedRows(const Picture& source, const FilterAxis& across, const FilterAxis& down, int width)
        : MitchellRows<kExact>(source, across, down), bgra(static_cast<std::size_t>(width) * 4),
          bgrx(static_cast<std::size_t>(width) * 4) {}
};

template <bool kExact>
void stretchFlattened(const Picture& source, const FilterAxis& across, const FilterAxis& down,
                      std::uint8_t* destination, std::size_t destinationStride, int width, int height,
                      int threads) {
    const int bands = bandCount(threads, height);
    std::vector<FlattenedRows<kExact>> rows;
    rows.reserve(bands);
    for (int b = 0; b < bands; ++b) rows.emplace_back(source, across, down, width);
    inBands(height, bands, [&](int band, int firstRow, int endRow) {
        FlattenedRows<kExact>& work = rows[band];
        mitchellPasses(work, down, firstRow, endRow, [&](int y, const F32x4* values) {
            writeRow(work.bgra.data(), width, values);
            flattenRowOnWhite(work.bgra.data(), work.bgrx.data(), width);
            std::uint8_t* to = destination + destinationStride * static_cast<std::size_t>(y);
            for (int x = 0; x < width; ++x) std::memcpy(to + 3 * x, work.bgrx.data() + 4 * x, 3);
        });
    });
}

}  // namespace

void mitchellStretch(const Picture& source, Picture& out, bool exactFifth) {
    const FilterAxis across = makeFilterAxis(source.width, out.width, exactFifth);
    const FilterAxis down = makeFilterAxis(source.height, out.height, exactFifth);
    if (exactFifth) stretchWhole<true>(source, across, down, out);
    else stretchWhole<false>(source, across, down, out);
}

void mitchellFlattened(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                       int height, bool exactFifth, int threads) {
    const FilterAxis across = makeFilterAxis(source.width, width, exactFifth);
    const FilterAxis down = makeFilterAxis(source.height, height, exactFifth);
    const auto stretch = exactFifth ? stretchFlattened<true> : stretchFlattened<false>;
    stretch(source, across, down, destination, destinationStride, width, height, threads);
}

}  // namespace pivora::detail
