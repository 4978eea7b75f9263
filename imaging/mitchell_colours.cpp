// The Mitchell resampling into blue, green, red (32 bits in, 24 bits out),
// as the preview draws: the alpha is never computed. The lanes run over four
// source rows in the horizontal pass and over four output pixels in the
// vertical one, a colour at a time, so that every lane carries a value that
// is kept. Each value goes through the
// same float operations in the same order as in mitchell_stretch.cpp, so the
// bytes are the same as those of its first three channels.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/mitchell_axis.h"
#include "imaging/stretch_paths.h"

namespace pivora::detail {
namespace {

// The horizontal windows split into their two chains of additions, the taps
// at even and at odd offsets (as filterRows sums them), each chain without
// the zero weights at its ends: about a sixth fewer taps, and a zero weight
// adds nothing.
struct ChainAxis {
    int links = 0;                        // taps of every chain
    std::vector<int> evenFirst, oddFirst;  // source index of each chain's first tap
    std::vector<F32x4> weights;          // per output: `links` even weights, then `links` odd ones
};

ChainAxis makeChainAxis(const FilterAxis& across) {
    const int width = static_cast<int>(across.first.size()), taps = across.taps;
    ChainAxis chains;
    struct Span {
        int from = 0, to = -1;  // offsets of the first and last nonzero weight
    };
    std::vector<Span> spans(static_cast<std::size_t>(width) * 2);
    for (int i = 0; i < width; ++i) {
        const F32x4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        for (int parity = 0; parity < 2; ++parity) {
            Span& span = spans[2 * i + parity];
            for (int t = parity; t < taps; t += 2) {
                if (w[t][0] == 0.0f) continue;
                if (span.to < 0) span.from = t;
                span.to = t;
            }
            chains.links = std::max(chains.links, span.to < 0 ? 1 : (span.to - span.from) / 2 + 1);
        }
    }
    const int links = chains.links;
    chains.evenFirst.resize(width);
    chains.oddFirst.resize(width);
    chains.weights.assign(static_cast<std::size_t>(width) * 2 * links, kZero4);
    for (int i = 0; i < width; ++i) {
        const F32x4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        for (int parity = 0; parity < 2; ++parity) {
            const Span& span = spans[2 * i + parity];
            const int from = span.to < 0 ? parity : span.from;
            (parity == 0 ? chains.evenFirst : chains.oddFirst)[i] = across.first[i] + from;
            F32x4* chain = chains.weights.data() + (static_cast<std::size_t>(i) * 2 + parity) * links;
            for (int k = 0; k < links && from + 2 * k <= span.to; ++k) chain[k] = w[from + 2 * k];
        }
    }
    return chains;
}

// a, b, c, d as the rows of a 4 x 4 matrix, transposed in place.
template <typename Lanes4>
inline void transpose(Lanes4& a, Lanes4& b, Lanes4& c, Lanes4& d) {
    const Lanes4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Lanes4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// The working rows of one band: four source rows as colours over rows (per
// pixel blue, green, red, each a F32x4 of the four rows, zeros past the row
// for the chains' padded taps), the ring of filtered rows as three colour
// planes of `planeWidth` floats each, and one output row as three planes.
struct ColourRows {
    int ringRows = 0, planeWidth = 0;
    ByteRange range;
    std::vector<F32x4> pixels;
    std::vector<float> ring, sums;
    std::vector<const float*> rows;
    std::vector<F32x4> rowWeights;
};

ColourRows makeColourRows(const Picture& source, const ChainAxis& chains, const FilterAxis& down, int width) {
    ColourRows rows;
    rows.ringRows = down.taps + kGroup - 1;
    rows.planeWidth = (width + 3) / 4 * 4;
    rows.pixels.assign((static_cast<std::size_t>(source.width) + 2 * chains.links) * 3, kZero4);
    rows.ring.assign(static_cast<std::size_t>(rows.ringRows) * 3 * rows.planeWidth, 0.0f);
    rows.sums.assign(static_cast<std::size_t>(3) * rows.planeWidth, 0.0f);
    rows.rows.reserve(down.taps);
    rows.rowWeights.reserve(down.taps);
    return rows;
}

// Source rows firstRow .. firstRow + 3 (the last row again for those past
// the picture) as colours over rows: per pixel blue, green, red, each a
// F32x4 of the four rows. Four pixels of four rows at a time: the 4 x 4
// block of 32-bit pixels transposed, so that each vector holds one pixel of
// the four rows, then its colours taken out by shifts and masks, which take
// fewer shuffles than unpacking the bytes.
void loadColourColumns(const Picture& source, int firstRow, F32x4* pixels) {
    const int inWidth = source.width;
    const std::uint8_t* in[kGroup];
    for (int r = 0; r < kGroup; ++r) in[r] = source.row(std::min(firstRow + r, source.height - 1));
    const I32x4 byteMask = {255, 255, 255, 255};
    int j = 0;
    for (; j + 4 <= inWidth; j += 4) {
        I32x4 block[kGroup];
        for (int r = 0; r < kGroup; ++r) std::memcpy(&block[r], in[r] + 4 * static_cast<std::size_t>(j), 16);
        transpose(block[0], block[1], block[2], block[3]);
        for (int k = 0; k < 4; ++k) {
            F32x4* colours = pixels + 3 * (j + k);
            colours[0] = __builtin_convertvector(block[k] & byteMask, F32x4);
            colours[1] = __builtin_convertvector((block[k] >> 8) & byteMask, F32x4);
            colours[2] = __builtin_convertvector((block[k] >> 16) & byteMask, F32x4);
        }
    }
    for (; j < inWidth; ++j)
        for (int colour = 0; colour < 3; ++colour) {
            const std::size_t at = 4 * static_cast<std::size_t>(j) + colour;
            const U8x4 b = {in[0][at], in[1][at], in[2][at], in[3][at]};
            pixels[3 * j + colour] = __builtin_convertvector(b, F32x4);
        }
}

// Output pixel i's three colours over the four loaded rows.
template <bool kExact>
inline void filterColourPixel(const F32x4* pixels, const FilterAxis& across, const ChainAxis& chains, int i,
                              F32x4 low, F32x4 high, F32x4& blue, F32x4& green, F32x4& red) {
    const int links = chains.links;
    const F32x4* w = chains.weights.data() + static_cast<std::size_t>(i) * 2 * links;
    const F32x4* e = pixels + 3 * static_cast<std::size_t>(chains.evenFirst[i]);
    const F32x4* o = pixels + 3 * static_cast<std::size_t>(chains.oddFirst[i]);
    F32x4 eb = kZero4, eg = kZero4, er = kZero4, ob = kZero4, og = kZero4, orr = kZero4;
    for (int t = 0; t < links; ++t, e += 6, o += 6) {
        const F32x4 we = w[t], wo = w[links + t];
        eb += we * e[0];
        eg += we * e[1];
        er += we * e[2];
        ob += wo * o[0];
        og += wo * o[1];
        orr += wo * o[2];
    }
    const float weightSum = across.sum[i], inverseSum = across.inverseSum[i];
    blue = roundedPixel<kExact>(eb + ob, weightSum, inverseSum, low, high);
    green = roundedPixel<kExact>(eg + og, weightSum, inverseSum, low, high);
    red = roundedPixel<kExact>(er + orr, weightSum, inverseSum, low, high);
}

// Source rows firstRow .. firstRow + 3 (the last row again for those past
// the picture, whose results are never read) through the horizontal pass
// into the ring rows `out`.
template <bool kExact>
void filterColourRows(const Picture& source, int firstRow, const FilterAxis& across, const ChainAxis& chains,
                      ColourRows& band, float* const* out) {
    F32x4* const pixels = band.pixels.data();
    loadColourColumns(source, firstRow, pixels);
    const int planeWidth = band.planeWidth;
    const int width = static_cast<int>(across.first.size());
    const F32x4 low = band.range.low, high = band.range.high;
    for (int i = 0; i < planeWidth; i += 4) {
        F32x4 result[3][4];  // colour, output i .. i + 3; lanes: the four rows
        for (int k = 0; k < 4; ++k) {
            if (i + k >= width) {  // the planes' padding
                for (int colour = 0; colour < 3; ++colour) result[colour][k] = kZero4;
                continue;
            }
            filterColourPixel<kExact>(pixels, across, chains, i + k, low, high, result[0][k], result[1][k],
                                      result[2][k]);
        }
        for (int colour = 0; colour < 3; ++colour) {
            F32x4* v = result[colour];
            transpose(v[0], v[1], v[2], v[3]);  // now lanes: outputs i .. i + 3, one vector per row
            for (int r = 0; r < kGroup; ++r)
                std::memcpy(out[r] + static_cast<std::size_t>(colour) * planeWidth + i, &v[r], sizeof(F32x4));
        }
    }
}

// The ring's rows under output row y that have a weight, and their weights.
void gatherRowsDown(const FilterAxis& down, int y, ColourRows& band) {
    const std::size_t ringRowFloats = static_cast<std::size_t>(3) * band.planeWidth;
    const int first = down.first[y];
    band.rows.clear();
    band.rowWeights.clear();
    for (int t = 0; t < down.taps; ++t) {
        const F32x4 w = down.weights[static_cast<std::size_t>(y) * down.taps + t];
        if (w[0] == 0.0f) continue;
        band.rows.push_back(band.ring.data() + ((first + t) % band.ringRows) * ringRowFloats);
        band.rowWeights.push_back(w);
    }
}

// The vertical pass of output row y over the gathered rows into band.sums,
// the three planes one after another.
template <bool kExact>
void sumColoursDown(const FilterAxis& down, int y, ColourRows& band) {
    const std::vector<const float*>& rows = band.rows;
    const std::vector<F32x4>& rowWeights = band.rowWeights;
    float* const sums = band.sums.data();
    const F32x4 low = band.range.low, high = band.range.high;
    const int count = static_cast<int>(rows.size());
    const float weightSum = down.sum[y], inverseSum = down.inverseSum[y];
    const int values = 3 * band.planeWidth;
    const auto at = [&](int t, int x) {
        F32x4 v;
        std::memcpy(&v, rows[t] + x, sizeof v);
        return v;
    };
    int x = 0;
    for (; x + 32 <= values; x += 32) {  // eight chains of additions keep the adder busy
        F32x4 s[8] = {};
        for (int t = 0; t < count; ++t) {
            const F32x4 w = rowWeights[t];
            for (int k = 0; k < 8; ++k) s[k] += w * at(t, x + 4 * k);
        }
        for (int k = 0; k < 8; ++k) {
            const F32x4 q = roundedPixel<kExact>(s[k], weightSum, inverseSum, low, high);
            std::memcpy(sums + x + 4 * k, &q, sizeof q);
        }
    }
    for (; x < values; x += 4) {
        F32x4 s = kZero4;
        for (int t = 0; t < count; ++t) s += rowWeights[t] * at(t, x);
        const F32x4 q = roundedPixel<kExact>(s, weightSum, inverseSum, low, high);
        std::memcpy(sums + x, &q, sizeof q);
    }
}

// band.sums as one row of blue, green, red bytes: four pixels at a time as
// 32-bit blue, green, red, 0, each stored as four bytes whose fourth the next
// pixel overwrites; three for the last.
void writeColourRow(const ColourRows& band, int width, std::uint8_t* out) {
    const float* const sums = band.sums.data();
    const int planeWidth = band.planeWidth;
    const auto pixelsAt = [&](int i) {
        F32x4 b, g, r;
        std::memcpy(&b, sums + i, sizeof b);
        std::memcpy(&g, sums + planeWidth + i, sizeof g);
        std::memcpy(&r, sums + 2 * planeWidth + i, sizeof r);
        return __builtin_convertvector(b, I32x4) | (__builtin_convertvector(g, I32x4) << 8) |
               (__builtin_convertvector(r, I32x4) << 16);
    };
    int i = 0;
    for (; i + 4 < width; i += 4, out += 12) {
        const I32x4 pixels = pixelsAt(i);
        for (int k = 0; k < 4; ++k) storePixel(pixels[k], out + 3 * k, true);
    }
    const I32x4 pixels = pixelsAt(i);
    for (int k = 0; i + k < width; ++k) storePixel(pixels[k], out + 3 * k, i + k + 1 < width);
}

// Output rows firstRow .. endRow - 1 as blue, green, red bytes.
template <bool kExact>
void mitchellColourPasses(const Picture& source, const FilterAxis& across, const ChainAxis& chains,
                          const FilterAxis& down, ColourRows& band, std::uint8_t* destination,
                          std::size_t destinationStride, int firstRow, int endRow) {
    const int width = static_cast<int>(across.first.size());
    const std::size_t ringRowFloats = static_cast<std::size_t>(3) * band.planeWidth;
    float* const ring = band.ring.data();
    int filteredRows = down.first[firstRow];
    for (int y = firstRow; y < endRow; ++y) {
        // Rows ahead of need are fine: the ring keeps kGroup - 1 rows more than
        // a window, and a row past the picture lands where no window looks.
        while (filteredRows < down.first[y] + down.taps) {
            float* out[kGroup];
            for (int r = 0; r < kGroup; ++r) out[r] = ring + ((filteredRows + r) % band.ringRows) * ringRowFloats;
            filterColourRows<kExact>(source, filteredRows, across, chains, band, out);
            filteredRows += kGroup;
        }
        gatherRowsDown(down, y, band);
        sumColoursDown<kExact>(down, y, band);
        writeColourRow(band, width, destination + destinationStride * static_cast<std::size_t>(y));
    }
}

}  // namespace

void mitchellColours(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                     int height, bool exactFifth, int threads) {
    const FilterAxis across = makeFilterAxis(source.width, width, exactFifth);
    const FilterAxis down = makeFilterAxis(source.height, height, exactFifth);
    const ChainAxis chains = makeChainAxis(across);
    const int bands = bandCount(threads, height);
    std::vector<ColourRows> rows;
    rows.reserve(bands);
    for (int b = 0; b < bands; ++b) rows.push_back(makeColourRows(source, chains, down, width));
    const auto passes = exactFifth ? mitchellColourPasses<true> : mitchellColourPasses<false>;
    inBands(height, bands, [&](int band, int firstRow, int endRow) {
        passes(source, across, chains, down, rows[band], destination, destinationStride, firstRow, endRow);
    });
}

}  // namespace pivora::detail
