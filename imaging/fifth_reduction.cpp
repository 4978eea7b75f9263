#include "imaging/fifth_reduction.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/mitchell_fifth.h"
#include "platform/vector_lanes.h"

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

inline Short8 widenLow(Byte16 v) { return __builtin_bit_cast(Short8, widenLowBytes(v)); }
inline Short8 widenHigh(Byte16 v) { return __builtin_bit_cast(Short8, widenHighBytes(v)); }

inline Short8 weightPair(int a, int b) {
    const auto x = static_cast<std::int16_t>(a), y = static_cast<std::int16_t>(b);
    return Short8{x, y, x, y, x, y, x, y};
}

constexpr int absoluteWeightSum() {
    int s = 0;
    for (int d = -kReach; d <= kReach; ++d) s += mitchellFifthWeight(d) < 0 ? -mitchellFifthWeight(d) : mitchellFifthWeight(d);
    return s;
}
// Every dividend of the rounding below is smaller than 2^24 in size.
static_assert(2LL * 255 * absoluteWeightSum() + kInteriorSum < (1LL << 24));

// roundedValue for four lanes, before the saturating pack to bytes (which
// makes a negative quotient 0 and one above 255 255): the dividend n = 2 sum +
// weightSum over the divisor 2 weightSum, truncated. Both are whole numbers
// exact in a float (n is below 2^24 in size); the correctly rounded quotient of
// a non-negative n lies within half a float step of n / divisor, which is less
// than 1 / divisor, so it never reaches the next whole number, and truncating
// it gives the exact floor.
struct Rounding {
    Int4 half;
    Float4 divisor;
    explicit Rounding(int weightSum) : half(Int4{} + weightSum), divisor(Float4{} + static_cast<float>(2 * weightSum)) {}
    Int4 operator()(Int4 sum) const {
        return __builtin_convertvector(__builtin_convertvector(sum + sum + half, Float4) / divisor, Int4);
    }
};

inline Byte16 load16(const std::uint8_t* p) {
    Byte16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The weight pairs of an interior horizontal window: from the 16 bytes of
// pixels j .. j + 3 come the pairs (j, j + 1) and (j + 2, j + 3), taps 4m ..
// 4m + 3 of the window for the m-th load; tap 19 is past the window (weight 0).
struct HorizontalWeights {
    Short8 pair[10];
    HorizontalWeights() {
        for (int t = 0; t < 20; t += 2)
            pair[t / 2] = weightPair(mitchellFifthWeight(kReach - t), mitchellFifthWeight(kReach - t - 1));
    }
};
const HorizontalWeights kHorizontal;

// Output pixel i of a row of blue, green, red, alpha, one value at a time.
void filterPixelPlain(const std::uint8_t* row, int sourceWidth, int i, std::uint8_t* out) {
    const Window w = windowOf(i, sourceWidth);
    int sum[4] = {};
    for (int j = w.lo; j <= w.hi; ++j) {
        const int weight = mitchellFifthWeight(w.centre - j);
        for (int c = 0; c < 4; ++c) sum[c] += weight * row[4 * j + c];
    }
    for (int c = 0; c < 4; ++c) out[c] = roundedValue(sum[c], w.sum);
}

// The horizontal pass of one source row into `out` (width pixels of 4 bytes).
// `pairs` has room for sourceWidth Short8s: pairs[j] holds each channel of
// pixels j and j + 1 side by side in 16-bit lanes, made once per row and
// then read by the two to four windows that cover pixel j.
void filterRow(const std::uint8_t* row, int sourceWidth, int width, bool vectors, Short8* pairs, std::uint8_t* out) {
    // Interior windows use pixels 5i - 7 .. 5i + 12 (the last with weight 0).
    const int firstInterior = 2;
    const int lastInterior = vectors ? (sourceWidth - 13) / 5 : -1;
    int i = 0;
    for (; i < std::min(firstInterior, width); ++i) filterPixelPlain(row, sourceWidth, i, out + 4 * i);
    if (lastInterior >= firstInterior) {
        const int end = std::min(lastInterior, width - 1) + 1;
        const int pairCount = 5 * (end - 1) + 2 + kReach + 1;  // pairs 0 .. the last window's tap 18
        int j = 0;
        for (; j + 5 <= sourceWidth && j + 4 <= pairCount; j += 4) {
            const Byte16 v = load16(row + 4 * j), next = load16(row + 4 * (j + 1));
            const Byte16 lo = interleaveLow(v, next), hi = interleaveHigh(v, next);
            pairs[j] = widenLow(lo);
            pairs[j + 1] = widenHigh(lo);
            pairs[j + 2] = widenLow(hi);
            pairs[j + 3] = widenHigh(hi);
        }
        for (; j < pairCount; ++j) {
            for (int c = 0; c < 4; ++c) {
                pairs[j][2 * c] = row[4 * j + c];
                pairs[j][2 * c + 1] = row[4 * (j + 1) + c];
            }
        }
        const Rounding round(kInteriorSum);
        const auto pixel = [&](int k) {
            const Short8* p = pairs + (5 * k + 2 - kReach);
            Int4 even = {}, odd = {};
            for (int m = 0; m < 10; m += 2) {
                even += multiplyAddPairs(p[2 * m], kHorizontal.pair[m]);
                odd += multiplyAddPairs(p[2 * m + 2], kHorizontal.pair[m + 1]);
            }
            return round(even + odd);
        };
        for (; i + 4 <= end; i += 4) {
            const Byte16 b = packBytes(pixel(i), pixel(i + 1), pixel(i + 2), pixel(i + 3));
            std::memcpy(out + 4 * i, &b, sizeof b);
        }
        for (; i < end; ++i) {
            const Byte16 b = packBytes(pixel(i), Int4{}, Int4{}, Int4{});
            std::memcpy(out + 4 * i, &b, 4);
        }
    }
    for (; i < width; ++i) filterPixelPlain(row, sourceWidth, i, out + 4 * i);
}

}  // namespace

struct FifthReduction::State {
    int sourceWidth = 0, sourceHeight = 0, channels = 0;
    bool vectors = true;
    int rowsIn = 0, rowsOut = 0;  // the number of the next source row to come, and of the next reduced row
    int firstSourceRow = 0;
    std::vector<std::uint16_t> columns;  // 24 bits: the sums of the current five rows, with 8 spare
    std::vector<std::uint8_t> ring;      // 32 bits: horizontally filtered rows, row r at r % kRingRows
    std::vector<std::uint8_t> out;       // the row takeRow hands out
    std::vector<Short8> pairs;           // 32 bits: see filterRow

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
        state->vectors = arithmetic == Arithmetic::Vectors;
        if (state->channels == 3) state->columns.assign(static_cast<std::size_t>(width) * 15 + 8, 0);
        else {
            state->ring.resize(static_cast<std::size_t>(kRingRows) * width * 4);
            state->pairs.resize(static_cast<std::size_t>(sourceWidth));
        }
        state->out.resize(static_cast<std::size_t>(width) * state->channels);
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
        if (r >= 5 * height_) return;
        const std::size_t values = static_cast<std::size_t>(width_) * 15;
        std::uint16_t* columns = s.columns.data();
        const bool first = r % 5 == 0;
        std::size_t v = 0;
        if (s.vectors) {
            for (; v + 16 <= values; v += 16) {
                const Byte16 b = load16(row + v);
                Word8 low = widenLowBytes(b);
                Word8 high = widenHighBytes(b);
                if (!first) {
                    Word8 l, h;
                    std::memcpy(&l, columns + v, sizeof l);
                    std::memcpy(&h, columns + v + 8, sizeof h);
                    low += l;
                    high += h;
                }
                std::memcpy(columns + v, &low, sizeof low);
                std::memcpy(columns + v + 8, &high, sizeof high);
            }
        }
        for (; v < values; ++v) columns[v] = static_cast<std::uint16_t>((first ? 0 : columns[v]) + row[v]);
        return;
    }
    // Rows below the last window are never needed.
    const int lastNeeded = std::min(s.sourceHeight - 1, 5 * (height_ - 1) + 2 + kReach);
    if (r <= lastNeeded) filterRow(row, s.sourceWidth, width_, s.vectors, s.pairs.data(), s.ringRow(r, width_));
}

const std::uint8_t* FifthReduction::takeRow() {
    State& s = *state_;
    const int y = s.rowsOut;
    if (y >= height_) return nullptr;
    std::uint8_t* out = s.out.data();
    if (s.channels == 3) {
        if (s.rowsIn < 5 * y + 5) return nullptr;
        ++s.rowsOut;
        // (sum + 12) / 25 is the nearest whole number to the mean of 25 values.
        const std::uint16_t* c = s.columns.data();
        int x = 0;
        if (s.vectors) {
            for (; x < width_; ++x, c += 15) {
                Word8 sum = {}, part;
                for (int k = 0; k < 5; ++k) {  // blue, green, red of one source pixel in lanes 0..2
                    std::memcpy(&part, c + 3 * k, sizeof part);
                    sum += part;
                }
                const Word8 q = (sum + 12) / 25;
                out[3 * x] = static_cast<std::uint8_t>(q[0]);
                out[3 * x + 1] = static_cast<std::uint8_t>(q[1]);
                out[3 * x + 2] = static_cast<std::uint8_t>(q[2]);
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
    const Window w = windowOf(y, s.sourceHeight);
    if (s.rowsIn <= w.hi) return nullptr;
    ++s.rowsOut;
    const std::size_t values = static_cast<std::size_t>(width_) * 4;
    std::size_t v = 0;
    if (s.vectors) {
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
        Short8 pairWeights[(kTaps + 1) / 2];
        for (int k = 0; k < count / 2; ++k) pairWeights[k] = weightPair(weights[2 * k], weights[2 * k + 1]);
        const Rounding round(w.sum);
        for (; v + 16 <= values; v += 16) {
            Int4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
            for (int k = 0; k < count / 2; ++k) {
                const Byte16 a = load16(rows[2 * k] + v), b = load16(rows[2 * k + 1] + v);
                const Byte16 lo = interleaveLow(a, b), hi = interleaveHigh(a, b);
                const Short8 wk = pairWeights[k];
                s0 += multiplyAddPairs(widenLow(lo), wk);
                s1 += multiplyAddPairs(widenHigh(lo), wk);
                s2 += multiplyAddPairs(widenLow(hi), wk);
                s3 += multiplyAddPairs(widenHigh(hi), wk);
            }
            const Byte16 all = packBytes(round(s0), round(s1), round(s2), round(s3));
            std::memcpy(out + v, &all, sizeof all);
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
                      FifthReduction::Arithmetic arithmetic) {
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

Picture reduceByFiveInRows(const Picture& source, FifthReduction::Arithmetic arithmetic) {
    if (source.empty()) return {};
    const std::unique_ptr<FifthReduction> reduction =
        FifthReduction::start(source.width, source.height, source.bitsPerPixel, arithmetic);
    if (!reduction) return {};
    Picture out = allocatePicture(reduction->width(), reduction->height(), source.bitsPerPixel);
    if (out.empty()) return {};
    int y = 0;
    for (int r = 0; r < source.height; ++r) {
        reduction->addRow(source.row(r));
        while (const std::uint8_t* row = reduction->takeRow()) std::memcpy(out.row(y++), row, out.stride());
    }
    return out;
}

}  // namespace pivora
