#include "imaging/fifth_reduction.h"

#include "imaging/fifth_reduction_rows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/vector_lanes.h"
#include "imaging/mitchell_kernel.h"

namespace pivora {
namespace {

constexpr int kReach = 9;                // source indices each side of a centre with a weight
constexpr int kTaps = 2 * kReach + 1;    // 19
constexpr int kInteriorSum = 5 * kMitchellFifthUnit;  // the weights of a whole window
constexpr int kRingRows = kTaps + 1;     // see addRow

constexpr int interiorSum() {
    int s = 0;
    for (int d = -kReach; d <= kReach; ++d) s += mitchellFifthWeight(d);
    return s;
}
static_assert(interiorSum() == kInteriorSum);

// The source indices 5i + 2 - 9 .. 5i + 2 + 9 of output index i, clipped.
struct Window {
    int lo, hi, centre, sum;
};
Window windowOf(int i, int sourceSize) {
    Window w{};
    w.centre = 5 * i + 2;
    w.lo = std::max(0, w.centre - kReach);
    w.hi = std::min(sourceSize - 1, w.centre + kReach);
    for (int j = w.lo; j <= w.hi; ++j) w.sum += mitchellFifthWeight(w.centre - j);
    return w;
}

// sum / weightSum + 0.5, truncated, clamped to 0..255: with whole numbers,
// floor((2 sum + weightSum) / (2 weightSum)), and 0 for a negative dividend.
inline std::uint8_t roundedValue(int sum, int weightSum) {
    const long long n = 2LL * sum + weightSum;
    if (n < 0) return 0;
    return static_cast<std::uint8_t>(std::min<long long>(255, n / (2LL * weightSum)));
}

template <class Shorts>
PIVORA_ALWAYS_INLINE Shorts weightPair(int a, int b) {
    Shorts v;
    for (unsigned k = 0; k < sizeof(Shorts) / 2; ++k) v[k] = static_cast<std::int16_t>(k % 2 ? b : a);
    return v;
}

constexpr int absoluteWeightSum() {
    int s = 0;
    for (int d = -kReach; d <= kReach; ++d) s += mitchellFifthWeight(d) < 0 ? -mitchellFifthWeight(d) : mitchellFifthWeight(d);
    return s;
}
// Every dividend of the rounding below is smaller than 2^24 in size.
static_assert(2LL * 255 * absoluteWeightSum() + kInteriorSum < (1LL << 24));

// roundedValue for all lanes, before the saturating pack to bytes (which
// makes a negative quotient 0 and one above 255 255): the dividend n = 2 sum +
// weightSum over the divisor 2 weightSum, truncated. Both are whole numbers
// exact in a float (n is below 2^24 in size); the correctly rounded quotient of
// a non-negative n lies within half a float step of n / divisor, which is less
// than 1 / divisor, so it never reaches the next whole number, and truncating
// it gives the exact floor.
template <int Width>
struct Rounding {
    using Ints = typename Lanes<Width>::Ints;
    using Floats = typename Lanes<Width>::Floats;
    Ints half;
    Floats divisor;
    PIVORA_ALWAYS_INLINE explicit Rounding(int weightSum)
        : half(Ints{} + weightSum), divisor(Floats{} + static_cast<float>(2 * weightSum)) {}
    PIVORA_ALWAYS_INLINE Ints operator()(Ints sum) const {
        return __builtin_convertvector(__builtin_convertvector(sum + sum + half, Floats) / divisor, Ints);
    }
};

template <class V>
PIVORA_ALWAYS_INLINE V load(const std::uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Sixteen bytes from each of Width / 16 rows at the same place, row k in
// 16-byte lane k; and back.
template <int Width>
PIVORA_ALWAYS_INLINE typename Lanes<Width>::Bytes loadAcross(const std::uint8_t* const* rows, std::size_t at) {
    if constexpr (Width == 16) {
        return load<U8x16>(rows[0] + at);
    } else if constexpr (Width == 32) {
        return joinLanes(load<U8x16>(rows[0] + at), load<U8x16>(rows[1] + at));
    } else {
        return joinLanes(load<U8x16>(rows[0] + at), load<U8x16>(rows[1] + at), load<U8x16>(rows[2] + at),
                         load<U8x16>(rows[3] + at));
    }
}
template <int Width>
PIVORA_ALWAYS_INLINE void storeAcross(typename Lanes<Width>::Bytes v, std::uint8_t* const* rows, std::size_t at,
                                      std::size_t bytes) {
    for (int k = 0; k < Width / 16; ++k) {
        const U8x16 lane = laneOf(v, k);
        std::memcpy(rows[k] + at, &lane, bytes);
    }
}

// The weight pairs of an interior horizontal window: from the 16 bytes of
// pixels j .. j + 3 come the pairs (j, j + 1) and (j + 2, j + 3), taps 4m ..
// 4m + 3 of the window for the m-th load; tap 19 is past the window (weight 0).
template <int Width>
struct HorizontalWeights {
    typename Lanes<Width>::Shorts pair[10];
    PIVORA_ALWAYS_INLINE HorizontalWeights() {
        for (int t = 0; t < 20; t += 2) {
            pair[t / 2] = weightPair<typename Lanes<Width>::Shorts>(mitchellFifthWeight(kReach - t),
                                                                    mitchellFifthWeight(kReach - t - 1));
        }
    }
};

// mitchellFifthWeight(d) for d = -kReach .. kReach, at index d + kReach.
struct WeightTable {
    int at[kTaps];
    constexpr WeightTable() : at() {
        for (int d = -kReach; d <= kReach; ++d) at[d + kReach] = mitchellFifthWeight(d);
    }
};
constexpr WeightTable kWeights;

// The output pixel of window w of a row of blue, green, red, alpha, one value
// at a time.
void filterPixelPlain(const std::uint8_t* row, const Window& w, std::uint8_t* out) {
    int sum[4] = {};
    for (int j = w.lo; j <= w.hi; ++j) {
        const int weight = kWeights.at[w.centre - j + kReach];
        for (int c = 0; c < 4; ++c) sum[c] += weight * row[4 * j + c];
    }
    for (int c = 0; c < 4; ++c) out[c] = roundedValue(sum[c], w.sum);
}

// pairs[j] for j = 0 .. pairCount - 1: each channel of pixels j and j + 1
// of every row side by side in 16-bit lanes (row k in 16-byte lane k).
template <int Width>
PIVORA_ALWAYS_INLINE void makePairs(const std::uint8_t* const* rows, int sourceWidth, int pairCount,
                                    typename Lanes<Width>::Shorts* pairs) {
    constexpr int kRows = Width / 16;
    int j = 0;
    // Pixels j + 1 .. j + 4 of each row from the loads of j .. j + 3 and
    // of j + 4 .. j + 7, which the next round uses again (in wide vectors,
    // where one instruction shifts the lanes; in 16-byte ones without it,
    // a second load is quicker).
    if (Width > 16 && 8 <= sourceWidth && 4 <= pairCount) {
        auto v = loadAcross<Width>(rows, 0);
        for (; j + 8 <= sourceWidth && j + 4 <= pairCount; j += 4) {
            const auto ahead = loadAcross<Width>(rows, 4 * static_cast<std::size_t>(j + 4));
            const auto next = shiftInFour(v, ahead);
            const auto lo = interleaveLow(v, next), hi = interleaveHigh(v, next);
            pairs[j] = widenLow(lo);
            pairs[j + 1] = widenHigh(lo);
            pairs[j + 2] = widenLow(hi);
            pairs[j + 3] = widenHigh(hi);
            v = ahead;
        }
    }
    for (; j + 5 <= sourceWidth && j + 4 <= pairCount; j += 4) {
        const auto v = loadAcross<Width>(rows, 4 * static_cast<std::size_t>(j));
        const auto next = loadAcross<Width>(rows, 4 * static_cast<std::size_t>(j + 1));
        const auto lo = interleaveLow(v, next), hi = interleaveHigh(v, next);
        pairs[j] = widenLow(lo);
        pairs[j + 1] = widenHigh(lo);
        pairs[j + 2] = widenLow(hi);
        pairs[j + 3] = widenHigh(hi);
    }
    for (; j < pairCount; ++j) {
        for (int k = 0; k < kRows; ++k) {
            for (int c = 0; c < 4; ++c) {
                pairs[j][8 * k + 2 * c] = rows[k][4 * j + c];
                pairs[j][8 * k + 2 * c + 1] = rows[k][4 * (j + 1) + c];
            }
        }
    }
}

// Interior output pixels i .. end - 1 of every row from the pairs, four at
// a time; the index after the last.
template <int Width>
PIVORA_ALWAYS_INLINE int filterInterior(const typename Lanes<Width>::Shorts* pairs, int i, int end,
                                        std::uint8_t* const* outs) {
    using Shorts = typename Lanes<Width>::Shorts;
    using Ints = typename Lanes<Width>::Ints;
    const HorizontalWeights<Width> weights;
    const Rounding<Width> round(kInteriorSum);
    const auto pixel = [&](int n) PIVORA_ALWAYS_INLINE_LAMBDA {
        const Shorts* p = pairs + (5 * n + 2 - kReach);
        Ints even = {}, odd = {};
        for (int m = 0; m < 10; m += 2) {
            even += multiplyAddPairs(p[2 * m], weights.pair[m]);
            odd += multiplyAddPairs(p[2 * m + 2], weights.pair[m + 1]);
        }
        return round(even + odd);
    };
    for (; i + 4 <= end; i += 4) {
        storeAcross<Width>(packBytes(pixel(i), pixel(i + 1), pixel(i + 2), pixel(i + 3)), outs,
                           4 * static_cast<std::size_t>(i), 16);
    }
    for (; i < end; ++i) storeAcross<Width>(packBytes(pixel(i), Ints{}, Ints{}, Ints{}), outs, 4 * static_cast<std::size_t>(i), 4);
    return i;
}

// The horizontal pass of Width / 16 source rows at once, row k in 16-byte
// lane k, into `outs` (width pixels of 4 bytes each); `windows` are those of
// the output pixels. `pairs` has room for sourceWidth vectors: pairs[j]
// holds each channel of pixels j and j + 1 side by side in 16-bit lanes,
// made once per row and then read by the two to four windows that cover
// pixel j. Without `vectors`, one value at a time.
template <int Width>
PIVORA_ALWAYS_INLINE void filterRowsLanes(const std::uint8_t* const* rows, int sourceWidth, int width, bool vectors,
                                          const Window* windows, void* pairSpace, std::uint8_t* const* outs) {
    using Shorts = typename Lanes<Width>::Shorts;
    constexpr int kRows = Width / 16;
    Shorts* const pairs = static_cast<Shorts*>(pairSpace);
    // Interior windows use pixels 5i - 7 .. 5i + 12 (the last with weight 0).
    const int firstInterior = 2;
    const int lastInterior = vectors ? (sourceWidth - 13) / 5 : -1;
    int i = 0;
    for (; i < std::min(firstInterior, width); ++i) {
        for (int k = 0; k < kRows; ++k) filterPixelPlain(rows[k], windows[i], outs[k] + 4 * i);
    }
    if (lastInterior >= firstInterior) {
        const int end = std::min(lastInterior, width - 1) + 1;
        const int pairCount = 5 * (end - 1) + 2 + kReach + 1;  // pairs 0 .. the last window's tap 18
        makePairs<Width>(rows, sourceWidth, pairCount, pairs);
        i = filterInterior<Width>(pairs, i, end, outs);
    }
    for (; i < width; ++i) {
        for (int k = 0; k < kRows; ++k) filterPixelPlain(rows[k], windows[i], outs[k] + 4 * i);
    }
}

// The vertical pass of one reduced row: values v0 .. of `out` from the
// window's rows (given in pairs, an odd one out paired with itself at weight
// 0), Width bytes at a time; the index of the first value left over.
template <int Width>
PIVORA_ALWAYS_INLINE std::size_t filterDownLanes(const std::uint8_t* const* rows, const int* weights, int pairCount,
                                                 int weightSum, std::size_t v, std::size_t values, std::uint8_t* out) {
    using L = Lanes<Width>;
    using Bytes = typename L::Bytes;
    using Shorts = typename L::Shorts;
    using Ints = typename L::Ints;
    Shorts pairWeights[(kTaps + 1) / 2];
    for (int k = 0; k < pairCount; ++k) pairWeights[k] = weightPair<Shorts>(weights[2 * k], weights[2 * k + 1]);
    const Rounding<Width> round(weightSum);
    for (; v + Width <= values; v += Width) {
        Ints s0 = {}, s1 = {}, s2 = {}, s3 = {};
        for (int k = 0; k < pairCount; ++k) {
            const Bytes a = load<Bytes>(rows[2 * k] + v), b = load<Bytes>(rows[2 * k + 1] + v);
            const Bytes lo = interleaveLow(a, b), hi = interleaveHigh(a, b);
            const Shorts wk = pairWeights[k];
            s0 += multiplyAddPairs(widenLow(lo), wk);
            s1 += multiplyAddPairs(widenHigh(lo), wk);
            s2 += multiplyAddPairs(widenLow(hi), wk);
            s3 += multiplyAddPairs(widenHigh(hi), wk);
        }
        const Bytes all = packBytes(round(s0), round(s1), round(s2), round(s3));
        std::memcpy(out + v, &all, sizeof all);
    }
    return v;
}

// The passes compiled for each width; the wider ones run only where the
// processor has them.
void filterRows16(const std::uint8_t* const* rows, int sourceWidth, int width, bool vectors,
                  const Window* windows, void* pairs,
                  std::uint8_t* const* outs) {
    filterRowsLanes<16>(rows, sourceWidth, width, vectors, windows, pairs, outs);
}
PIVORA_LANES_32 void filterRows32(const std::uint8_t* const* rows, int sourceWidth, int width, bool vectors,
                  const Window* windows, void* pairs,
                                  std::uint8_t* const* outs) {
    filterRowsLanes<32>(rows, sourceWidth, width, vectors, windows, pairs, outs);
}
PIVORA_LANES_64 void filterRows64(const std::uint8_t* const* rows, int sourceWidth, int width, bool vectors,
                  const Window* windows, void* pairs,
                                  std::uint8_t* const* outs) {
    filterRowsLanes<64>(rows, sourceWidth, width, vectors, windows, pairs, outs);
}
std::size_t filterDown16(const std::uint8_t* const* rows, const int* weights, int pairCount, int weightSum,
                         std::size_t v, std::size_t values, std::uint8_t* out) {
    return filterDownLanes<16>(rows, weights, pairCount, weightSum, v, values, out);
}
PIVORA_LANES_32 std::size_t filterDown32(const std::uint8_t* const* rows, const int* weights, int pairCount,
                                         int weightSum, std::size_t v, std::size_t values, std::uint8_t* out) {
    return filterDownLanes<32>(rows, weights, pairCount, weightSum, v, values, out);
}
PIVORA_LANES_64 std::size_t filterDown64(const std::uint8_t* const* rows, const int* weights, int pairCount,
                                         int weightSum, std::size_t v, std::size_t values, std::uint8_t* out) {
    return filterDownLanes<64>(rows, weights, pairCount, weightSum, v, values, out);
}

// The column sums of a 24-bit reduction's five source rows, Width / 2
// values at a time, read once each; the index of the first value left over.
template <int Width>
PIVORA_ALWAYS_INLINE std::size_t addFiveRowsLanes(const std::uint8_t* const* rows, std::uint16_t* columns,
                                                  std::size_t values) {
    using Words = typename Lanes<Width>::Words;
    using Half = typename Lanes<Width>::HalfBytes;
    std::size_t v = 0;
    for (; v + Width / 2 <= values; v += Width / 2) {
        Words sum = widenBytes(load<Half>(rows[0] + v));
        for (int k = 1; k < 5; ++k) sum += widenBytes(load<Half>(rows[k] + v));
        std::memcpy(columns + v, &sum, sizeof sum);
    }
    return v;
}
std::size_t addFiveRows16(const std::uint8_t* const* rows, std::uint16_t* columns, std::size_t values) {
    return addFiveRowsLanes<16>(rows, columns, values);
}
PIVORA_LANES_32 std::size_t addFiveRows32(const std::uint8_t* const* rows, std::uint16_t* columns,
                                          std::size_t values) {
    return addFiveRowsLanes<32>(rows, columns, values);
}
PIVORA_LANES_64 std::size_t addFiveRows64(const std::uint8_t* const* rows, std::uint16_t* columns,
                                          std::size_t values) {
    return addFiveRowsLanes<64>(rows, columns, values);
}

// Source rows the horizontal pass takes at once in vectors of each width.
int rowsAcross(std::optional<VectorLanes> lanes) { return lanes ? static_cast<int>(*lanes) / 16 : 1; }

}  // namespace

struct FifthReduction::State {
    int sourceWidth = 0, sourceHeight = 0, channels = 0;
    std::optional<VectorLanes> lanes;  // none: one value at a time
    int rowsIn = 0, rowsOut = 0;  // the number of the next source row to come, and of the next reduced row
    int firstSourceRow = 0;
    std::vector<std::uint16_t> columns;  // 24 bits: the sums of the current five rows, with 8 spare
    std::vector<std::uint8_t> ring;      // 32 bits: horizontally filtered rows, row r at r % kRingRows
    std::vector<std::uint8_t> out;       // the row takeRow hands out
    struct alignas(64) PairSpace {
        unsigned char bytes[64];  // one vector of the widest kind
    };
    std::vector<PairSpace> pairs;  // 32 bits: see filterRowsLanes
    // Source rows waiting: 24 bits, the five rows of the next reduced row;
    // 32 bits, rows to be filtered together (see addRow), and where the lanes
    // of a batch that is not full write.
    const std::uint8_t* waiting[5] = {};
    int waitingFirst = 0, waitingCount = 0;
    std::vector<std::uint8_t> spare;
    std::vector<Window> across;  // 32 bits: the horizontal window of each output pixel

    std::uint8_t* ringRow(int r, int width) {
        return ring.data() + static_cast<std::size_t>(r % kRingRows) * static_cast<std::size_t>(width) * 4;
    }
};

FifthReduction::FifthReduction(int width, int height, std::unique_ptr<State> state)
    : width_(width), height_(height), state_(std::move(state)) {}

FifthReduction::~FifthReduction() = default;

std::unique_ptr<FifthReduction> FifthReduction::start(int sourceWidth, int sourceHeight, int bitsPerPixel,
                                                      Arithmetic arithmetic, int firstRow) {
    if (sourceWidth < 5 || sourceHeight < 5 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return nullptr;
    const int width = sourceWidth / 5, height = sourceHeight / 5;
    if (firstRow < 0 || firstRow >= height) return nullptr;
    try {
        auto state = std::make_unique<State>();
        state->rowsOut = firstRow;
        state->rowsIn = bitsPerPixel == 24 ? 5 * firstRow : windowOf(firstRow, sourceHeight).lo;
        state->firstSourceRow = state->rowsIn;
        state->sourceWidth = sourceWidth;
        state->sourceHeight = sourceHeight;
        state->channels = bitsPerPixel / 8;
        if (arithmetic && !processorHasLanes(*arithmetic)) return nullptr;
        state->lanes = arithmetic;
        if (state->channels == 3) state->columns.assign(static_cast<std::size_t>(width) * 15 + 8, 0);
        else {
            state->ring.resize(static_cast<std::size_t>(kRingRows) * width * 4);
            state->pairs.resize(static_cast<std::size_t>(sourceWidth));
            state->spare.resize(static_cast<std::size_t>(width) * 4);
            for (int i = 0; i < width; ++i) state->across.push_back(windowOf(i, sourceWidth));
        }
        state->out.resize(static_cast<std::size_t>(width) * state->channels + 1);  // + a spare byte, see takeRow
        return std::unique_ptr<FifthReduction>(new FifthReduction(width, height, std::move(state)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int FifthReduction::firstSourceRow() const { return state_->firstSourceRow; }

// The caller takes every finished row before adding the next source row, so
// when row r comes the oldest row still needed is at least r - 18 and the
// ring of 20 never overwrites one that is.
void FifthReduction::addRow(const std::uint8_t* row) {
    State& s = *state_;
    const int r = s.rowsIn++;
    if (s.channels == 3) {
        // The five rows of a reduced row are summed once the fifth is in.
        if (r >= 5 * height_) return;
        s.waiting[r % 5] = row;
        if (r % 5 != 4) return;
        const std::size_t values = static_cast<std::size_t>(width_) * 15;
        std::uint16_t* columns = s.columns.data();
        const std::uint8_t* const* rows = s.waiting;
        std::size_t v = 0;
        if (s.lanes) {
            switch (*s.lanes) {
                case VectorLanes::Bytes64: v = addFiveRows64(rows, columns, values); break;
                case VectorLanes::Bytes32: v = addFiveRows32(rows, columns, values); break;
                case VectorLanes::Bytes16: v = addFiveRows16(rows, columns, values); break;
            }
        }
        for (; v < values; ++v) {
            columns[v] = static_cast<std::uint16_t>(rows[0][v] + rows[1][v] + rows[2][v] + rows[3][v] + rows[4][v]);
        }
        return;
    }
    // Rows below the last window are never needed. The others wait until as
    // many as the vectors take at once are there, or takeRow needs them.
    const int lastNeeded = std::min(s.sourceHeight - 1, 5 * (height_ - 1) + 2 + kReach);
    if (r > lastNeeded) return;
    if (s.waitingCount == 0) s.waitingFirst = r;
    s.waiting[s.waitingCount++] = row;
    if (s.waitingCount == rowsAcross(s.lanes)) filterWaiting();
}

// The horizontal pass of the waiting rows into the ring; the lanes of a batch
// that is not full repeat its last row into the spare row.
void FifthReduction::filterWaiting() {
    State& s = *state_;
    if (s.waitingCount == 0) return;
    const std::uint8_t* rows[4];
    std::uint8_t* outs[4];
    for (int k = 0; k < 4; ++k) {
        const bool real = k < s.waitingCount;
        rows[k] = s.waiting[real ? k : s.waitingCount - 1];
        outs[k] = real ? s.ringRow(s.waitingFirst + k, width_) : s.spare.data();
    }
    const bool vectors = s.lanes.has_value();
    switch (s.lanes.value_or(VectorLanes::Bytes16)) {
        case VectorLanes::Bytes64: filterRows64(rows, s.sourceWidth, width_, vectors, s.across.data(), s.pairs.data(), outs); break;
        case VectorLanes::Bytes32: filterRows32(rows, s.sourceWidth, width_, vectors, s.across.data(), s.pairs.data(), outs); break;
        case VectorLanes::Bytes16: filterRows16(rows, s.sourceWidth, width_, vectors, s.across.data(), s.pairs.data(), outs); break;
    }
    s.waitingCount = 0;
}

const std::uint8_t* FifthReduction::takeRow() {
    if (state_->rowsOut >= height_) return nullptr;
    return state_->channels == 3 ? takeBoxRow() : takeFilteredRow();
}

const std::uint8_t* FifthReduction::takeBoxRow() {
    State& s = *state_;
    const int y = s.rowsOut;
    if (s.rowsIn < 5 * y + 5) return nullptr;
    ++s.rowsOut;
    std::uint8_t* out = s.out.data();
    // (sum + 12) / 25 is the nearest whole number to the mean of 25 values.
    const std::uint16_t* c = s.columns.data();
    int x = 0;
    if (s.lanes) {
        for (; x < width_; ++x, c += 15) {
            U16x8 sum = {}, part;
            for (int k = 0; k < 5; ++k) {  // blue, green, red of one source pixel in lanes 0..2
                std::memcpy(&part, c + 3 * k, sizeof part);
                sum += part;
            }
            // Four bytes stored, the fourth overwritten by the next pixel
            // (the last pixel's lands in the row's spare byte).
            const U8x16 q = packWords((sum + 12) / 25, U16x8{});
            std::memcpy(out + 3 * x, &q, 4);
        }
    }
    for (; x < width_; ++x, c += 15) {
        for (int ch = 0; ch < 3; ++ch) {
            unsigned sum = 0;
            for (int k = 0; k < 5; ++k) sum += c[3 * k + ch];
            out[3 * x + ch] = static_cast<std::uint8_t>((sum + 12) / 25);
        }
    }
    return out;
}

const std::uint8_t* FifthReduction::takeFilteredRow() {
    State& s = *state_;
    const int y = s.rowsOut;
    const Window w = windowOf(y, s.sourceHeight);
    if (s.rowsIn <= w.hi) return nullptr;
    ++s.rowsOut;
    std::uint8_t* out = s.out.data();
    const std::size_t values = static_cast<std::size_t>(width_) * 4;
    std::size_t v = 0;
    filterWaiting();
    if (s.lanes) {
        // The window's rows in pairs (an odd one out pairs with itself at
        // weight 0), both rows' bytes interleaved into 16-bit lanes.
        const std::uint8_t* rows[kTaps + 1];
        int weights[kTaps + 1];
        int count = 0;
        for (int j = w.lo; j <= w.hi; ++j, ++count) {
            rows[count] = s.ringRow(j, width_);
            weights[count] = mitchellFifthWeight(w.centre - j);
        }
        if (count % 2) {
            rows[count] = rows[count - 1];
            weights[count++] = 0;
        }
        switch (*s.lanes) {
            case VectorLanes::Bytes64: v = filterDown64(rows, weights, count / 2, w.sum, v, values, out); [[fallthrough]];
            case VectorLanes::Bytes32: v = filterDown32(rows, weights, count / 2, w.sum, v, values, out); [[fallthrough]];
            case VectorLanes::Bytes16: v = filterDown16(rows, weights, count / 2, w.sum, v, values, out); break;
        }
    }
    for (; v < values; ++v) {
        int sum = 0;
        for (int j = w.lo; j <= w.hi; ++j) sum += mitchellFifthWeight(w.centre - j) * s.ringRow(j, width_)[v];
        out[v] = roundedValue(sum, w.sum);
    }
    return out;
}

bool reduceBandByFive(const Picture& source, Picture& out, int firstRow, int endRow,
                      std::optional<VectorLanes> arithmetic) {
    if (source.empty() || out.empty() || firstRow < 0 || endRow <= firstRow) return false;
    const std::unique_ptr<FifthReduction> reduction =
        FifthReduction::start(source.width, source.height, source.bitsPerPixel, arithmetic, firstRow);
    if (!reduction || reduction->width() != out.width || reduction->height() != out.height ||
        out.bitsPerPixel != source.bitsPerPixel || endRow > out.height) {
        return false;
    }
    int y = firstRow;
    for (int r = reduction->firstSourceRow(); r < source.height && y < endRow; ++r) {
        reduction->addRow(source.row(r));
        while (y < endRow) {
            const std::uint8_t* row = reduction->takeRow();
            if (row == nullptr) break;
            std::memcpy(out.row(y++), row, static_cast<std::size_t>(out.width) * out.bytesPerPixel());
        }
    }
    return y == endRow;
}


}  // namespace pivora
