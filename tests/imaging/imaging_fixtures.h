#pragma once
// Pictures, straightforward reference computations and a JPEG marker reader
// shared by the encoding and scaling tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/picture.h"
#include "core/vector_lanes.h"

namespace pivora::testing {

using Bytes = std::vector<std::uint8_t>;

// A picture whose byte at (x, y, channel) is value(x, y, channel).
Picture makePicture(int width, int height, int bitsPerPixel,
                    const std::function<std::uint8_t(int x, int y, int channel)>& value);
Picture noisePicture(int width, int height, int bitsPerPixel, unsigned seed);
Picture copyOf(const Picture& picture);
// The mean of each 5 x 5 block of a 24-bit picture, rounded to the nearest
// whole number, computed the plain way.
Picture referenceBoxReduction(const Picture& picture);
// The Mitchell filter of a 32-bit picture at exactly one fifth each way
// (size / 5, rounded down), computed the whole-picture way: the general
// Mitchell stretch given the one-fifth windows and weights.
Picture mitchellFifthByStretch(const Picture& picture);
// The same pixels with alpha 255 added.
Picture withOpaqueAlpha(const Picture& picture);

// The Mitchell–Netravali cubic (B = C = 1/3) in double precision, support 2.
double mitchellKernel(double t);

// One Mitchell pass along a line of values, written out the direct way in
// double precision: m outputs at scale s, the kernel widened by 1 / s when
// reducing; centres (i + 0.5) / s - 0.5, or 5i + 2 for the exact one-fifth
// reduction. Sets *nearTie when a value came within 1e-7 of a half-way point,
// where double rounding and the exact value may part ways.
std::vector<int> referenceMitchellLine(const std::vector<int>& line, int m, double s, bool fifth,
                                       bool* nearTie = nullptr);

// Every way the picture loops can compute here: the vector widths this
// processor has, then one value at a time (no width); and a name for each.
std::vector<std::optional<VectorLanes>> everyArithmetic();
std::string nameOf(std::optional<VectorLanes> lanes);

// What a marker scan of a JPEG stream finds.
struct JpegLayout {
    bool wellFormed = false;         // SOI first, segments in order, EOI last
    std::uint8_t frameMarker = 0;    // 0xC0, 0xC1, ...
    int width = 0, height = 0;
    std::vector<int> tablePrecisions;          // per quantisation table: 0 = 8 bits, 1 = 16 bits
    std::vector<std::vector<int>> tables;      // their 64 values, in stream (zigzag) order
    std::size_t endOfImage = 0;                // offset of FF D9
};
JpegLayout scanJpeg(const Bytes& stream);

// The encoder written out the plain way: a 24-bit picture (the caller copies
// and flattens first), rows converted to red, green, blue one at a time,
// libjpeg writing into one working buffer of width * height * 3 + 32768
// bytes, the result copied out at the stream's length.
Bytes referenceEncode(const Picture& picture24, int packQuality);

}  // namespace pivora::testing
