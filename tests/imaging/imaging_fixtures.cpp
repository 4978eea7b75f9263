/*
 * Builds test pictures from a function or a seed and supplies the plain, slow results that faster
 * code is compared with. A test makes a picture, runs the code under test on it, then compares
 * bytes with a reference reduction or encoding, or checks the stream's headers through the
 * scanner. Nothing is kept between calls, so tests can run in any order.
 */
#include "tests/imaging/imaging_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include <jpeglib.h>

#include "imaging/stretch_paths.h"

namespace pivora::testing {

Picture makePicture(int width, int height, int bitsPerPixel,
                    const std::function<std::uint8_t(int, int, int)>& value) {
    Picture p = allocatePicture(width, height, bitsPerPixel);
    if (p.empty()) throw std::bad_alloc();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < p.bytesPerPixel(); ++c) row[x * p.bytesPerPixel() + c] = value(x, y, c);
    }
    return p;
}

// The standard fixes the output of mt19937, so a seed and size give the same bytes on every
// platform. In 32-bit pictures alpha is noise too.
Picture noisePicture(int width, int height, int bitsPerPixel, unsigned seed) {
    std::mt19937 random(seed);
    Picture p = allocatePicture(width, height, bitsPerPixel);
    if (p.empty()) throw std::bad_alloc();
    for (std::size_t i = 0; i < p.byteCount(); ++i) p.pixels[i] = static_cast<std::uint8_t>(random());
    return p;
}

Picture copyOf(const Picture& picture) {
    Picture p = allocatePicture(picture.width, picture.height, picture.bitsPerPixel);
    if (p.empty()) throw std::bad_alloc();
    std::memcpy(p.pixels.get(), picture.pixels.get(), picture.byteCount());
    return p;
}

// The source must be 24-bit, since its pixels are read three bytes apart.
Picture withOpaqueAlpha(const Picture& picture) {
    return makePicture(picture.width, picture.height, 32, [&](int x, int y, int c) -> std::uint8_t {
        return c == 3 ? 255 : picture.row(y)[x * 3 + c];
    });
}

// Stops at the first thing that does not fit and returns what it has gathered, with wellFormed
// left unset. Only a stream whose first scan is followed directly by the end marker can pass.
JpegLayout scanJpeg(const Bytes& s) {
    JpegLayout layout;
    if (s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8) return layout;
    std::size_t at = 2;
    while (at + 4 <= s.size()) {
        if (s[at] != 0xFF) return layout;
        const std::uint8_t marker = s[at + 1];
        const std::size_t length = static_cast<std::size_t>(s[at + 2] << 8 | s[at + 3]);
        if (at + 2 + length > s.size()) return layout;
        const std::uint8_t* body = s.data() + at + 4;
        if (marker == 0xDB) {  // one or more quantisation tables
            // The segment length counts its own two bytes, so the body holds length - 2. One 8-bit
            // table has length 67: k goes from 0 to 65, and 65 + 2 < 67 ends the loop.
            for (std::size_t k = 0; k + 2 < length;) {
                const int precision = body[k] >> 4;
                std::vector<int> values;
                for (int i = 0; i < 64; ++i)
                    values.push_back(precision ? body[k + 1 + 2 * i] << 8 | body[k + 2 + 2 * i] : body[k + 1 + i]);
                layout.tablePrecisions.push_back(precision);
                layout.tables.push_back(values);
                k += 1 + 64 * (precision ? 2 : 1);
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // C4, C8 and CC lie in the same range but are not frame headers. body[0] is the sample
            // precision; height comes before width.
            layout.frameMarker = marker;
            layout.height = body[1] << 8 | body[2];
            layout.width = body[3] << 8 | body[4];
        }
        at += 2 + length;
        if (marker == 0xDA) {  // entropy-coded data up to the next marker that is not a stuffed byte or restart
            while (at + 1 < s.size() && !(s[at] == 0xFF && s[at + 1] != 0x00 && (s[at + 1] < 0xD0 || s[at + 1] > 0xD7)))
                ++at;
            if (at + 1 < s.size() && s[at + 1] == 0xD9) {
                layout.endOfImage = at;
                layout.wellFormed = at + 2 == s.size();
            }
            return layout;
        }
    }
    return layout;
}

// Both pieces give 1/18 at t = 1 and the second reaches 0 at t = 2, so the curve has no jumps.
double mitchellKernel(double t) {
    t = std::fabs(t);
    if (t < 1) return 7.0 / 6 * t * t * t - 2 * t * t + 8.0 / 9;
    if (t < 2) return -7.0 / 18 * t * t * t + 2 * t * t - 10.0 / 3 * t + 16.0 / 9;
    return 0;
}

std::vector<int> referenceMitchellLine(const std::vector<int>& line, int m, double s, bool fifth, bool* nearTie) {
    const int n = static_cast<int>(line.size());
    // Reducing widens the kernel: at s = 0.2 it reaches 2 / 0.2 = 10 samples each way. Enlarging
    // keeps a reach of 2.
    const double ks = std::min(s, 1.0);
    std::vector<int> out(m);
    for (int i = 0; i < m; ++i) {
        // With left-over samples the two centres differ: for 43 samples to 8, output 7 is centred
        // on 37 in fifth mode but on 39.8125 otherwise.
        const double c = fifth ? 5.0 * i + 2 : (i + 0.5) / s - 0.5;
        const int lo = std::max(0, static_cast<int>(std::floor(c - 2 / ks)));
        const int hi = std::min(n - 1, static_cast<int>(std::ceil(c + 2 / ks)));
        double sum = 0, weights = 0;
        for (int j = lo; j <= hi; ++j) {
            const double w = ks * mitchellKernel(ks * (c - j));
            sum += w * line[j];
            weights += w;
        }
        // Dividing by the weights makes up for those lost where the window is clipped.
        const double v = sum / weights + 0.5;
        // The half is already added, so a v near a whole number means a value near a tie. The flag
        // is only ever set, so one flag can serve many lines if the caller clears it first.
        if (nearTie && std::fabs(v - std::round(v)) < 1e-7 && v > 0 && v < 256) *nearTie = true;
        out[i] = std::clamp(static_cast<int>(v), 0, 255);
    }
    return out;
}

Bytes referenceEncode(const Picture& picture, int packQuality) {
    if (picture.bitsPerPixel != 24) throw std::invalid_argument("the reference takes 24-bit pictures");
    const int quality = 10 * std::min(std::max(packQuality, 0), 10);
    unsigned long capacity = static_cast<unsigned long>(picture.width) * picture.height * 3 + 32768;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    // jpeg_mem_dest moves to a new buffer when this one fills up; the kept pointer reveals that
    // afterwards.
    unsigned char* start = buffer;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    errors.output_message = [](j_common_ptr) {};  // the 16-bit tables of steps 1 and 2 draw a warning
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &capacity);
    c.image_width = static_cast<JDIMENSION>(picture.width);
    c.image_height = static_cast<JDIMENSION>(picture.height);
    c.input_components = 3;
    // Must precede jpeg_set_defaults, which chooses the stream's colour space from it.
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // FALSE lets table values exceed 255, as at quality 20, where 121 becomes 303.
    jpeg_set_quality(&c, quality, FALSE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.width) * 3);
    while (c.next_scanline < c.image_height) {
        const std::uint8_t* bgr = picture.row(static_cast<int>(c.next_scanline));
        for (int x = 0; x < picture.width; ++x) {
            rgb[3 * x] = bgr[3 * x + 2];
            rgb[3 * x + 1] = bgr[3 * x + 1];
            rgb[3 * x + 2] = bgr[3 * x];
        }
        JSAMPROW row = rgb.data();
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    if (buffer != start) throw std::runtime_error("the stream outgrew the working buffer");
    Bytes out(buffer, buffer + capacity);  // jpeg_mem_dest leaves the stream's length in capacity
    std::free(buffer);
    return out;
}

Picture referenceBoxReduction(const Picture& p) {
    return makePicture(p.width / 5, p.height / 5, 24, [&](int x, int y, int c) {
        int sum = 0;
        for (int dy = 0; dy < 5; ++dy)
            for (int dx = 0; dx < 5; ++dx) sum += p.row(5 * y + dy)[3 * (5 * x + dx) + c];
        // Rounds sum / 25 in whole numbers: 12 gives 49 / 50 = 0, 13 gives 51 / 50 = 1.
        return static_cast<std::uint8_t>((2 * sum + 25) / 50);
    });
}

// Runs the imaging code's own stretch, so it is no independent check of the kernel arithmetic.
Picture mitchellFifthByStretch(const Picture& picture) {
    if (picture.bitsPerPixel != 32) throw std::invalid_argument("the one-fifth stretch takes 32-bit pictures");
    Picture out = allocatePicture(picture.width / 5, picture.height / 5, 32);
    if (out.empty()) return {};
    detail::mitchellStretch(picture, out, true);
    return out;
}

std::vector<std::optional<VectorLanes>> everyArithmetic() {
    std::vector<std::optional<VectorLanes>> ways;
    for (const VectorLanes lanes : {VectorLanes::Bytes16, VectorLanes::Bytes32, VectorLanes::Bytes64}) {
        if (processorHasLanes(lanes)) ways.emplace_back(lanes);
    }
    // Added unconditionally, so the list is never empty.
    ways.emplace_back(std::nullopt);
    return ways;
}

std::string nameOf(std::optional<VectorLanes> lanes) {
    return lanes ? std::to_string(static_cast<int>(*lanes)) + "-byte vectors" : "one value at a time";
}

}  // namespace pivora::testing
