// pivora-limit -o FILE --threads N --quality STEP PICTURE...: the least a pack
// build has to do, as the yardstick of the end-to-end limit benchmark. Each
// picture file is read, decoded with the library of its format (libpng,
// libjpeg-turbo; a plain 24-bit BMP's rows are copied) and encoded as the
// two JPEG streams with libjpeg-turbo's own calls (the settings a build
// uses: jpeg_set_defaults, quality 10 x STEP, blue-first input): the picture
// at its size, and one fifth of it each way, the mean of 5 x 5 pixels (the
// Mitchell filter for a picture with alpha, which is put on white for both
// streams). One picture per thread, N threads; the streams are written one
// after the other into FILE at the end. Nothing of the program's own code
// is used.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>  // after <cstdio> and <cstddef>, which it needs
#include <png.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "pivora-limit: %s\n", what.c_str());
    std::exit(1);
}

struct Picture {
    int width = 0, height = 0, channels = 0;  // 3: blue, green, red; 4: and alpha
    std::unique_ptr<std::uint8_t[]> pixels;
    std::uint8_t* row(int y) const { return pixels.get() + static_cast<std::size_t>(y) * width * channels; }
};

Picture allocate(int width, int height, int channels) {
    Picture p{width, height, channels, nullptr};
    p.pixels.reset(new std::uint8_t[static_cast<std::size_t>(width) * height * channels]);
    return p;
}

// The whole file in memory, not zero-filled first.
struct File {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

File readFile(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) die(std::string("cannot open ") + path);
    std::fseek(f, 0, SEEK_END);
    File file;
    file.size = static_cast<std::size_t>(std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    file.bytes.reset(new std::uint8_t[file.size]);
    if (std::fread(file.bytes.get(), 1, file.size, f) != file.size) die(std::string("cannot read ") + path);
    std::fclose(f);
    return file;
}

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

Picture decodeBmp(const File& file) {
    const std::uint8_t* b = file.bytes.get();
    if (file.size < 54 || le32(b + 14) != 40 || (b[28] | b[29] << 8) != 24 || le32(b + 30) != 0)
        die("only plain 24-bit BMP files");
    const int width = static_cast<int>(le32(b + 18));
    const int stored = static_cast<int>(le32(b + 22));
    const int height = std::abs(stored);
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (le32(b + 10) + rowBytes * height > file.size) die("a BMP cut short");
    Picture p = allocate(width, height, 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(p.row(y), b + le32(b + 10) + rowBytes * (stored < 0 ? y : height - 1 - y),
                    static_cast<std::size_t>(width) * 3);
    return p;
}

struct PngSource {
    const File* file;
    std::size_t at;
};

void readPng(png_structp png, png_bytep to, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->file->size - source->at) png_error(png, "cut short");
    std::memcpy(to, source->file->bytes.get() + source->at, length);
    source->at += length;
}

Picture decodePng(const File& file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Picture p;
    PngSource source{&file, 0};
    if (setjmp(png_jmpbuf(png))) die("a damaged PNG");
    png_set_read_fn(png, &source, readPng);
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || (png_get_color_type(png, info) & ~PNG_COLOR_MASK_ALPHA) != PNG_COLOR_TYPE_RGB ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        die("only 8-bit RGB and RGBA PNG files");
    png_set_bgr(png);
    p = allocate(static_cast<int>(png_get_image_width(png, info)), static_cast<int>(png_get_image_height(png, info)),
                 png_get_channels(png, info));
    std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y) rows[static_cast<std::size_t>(y)] = p.row(y);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return p;
}

Picture decodeJpeg(const File& file) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.bytes.get(), static_cast<unsigned long>(file.size));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    Picture p = allocate(static_cast<int>(d.output_width), static_cast<int>(d.output_height), 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = p.row(static_cast<int>(d.output_scanline));
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return p;
}

struct Encoder {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Encoder(int width, int height, int quality) {
        c.err = jpeg_std_error(&errors);
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &buffer, &size);
        c.image_width = static_cast<JDIMENSION>(width);
        c.image_height = static_cast<JDIMENSION>(height);
        c.input_components = 3;
        c.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, FALSE);
        jpeg_start_compress(&c, TRUE);
    }
    void write(std::uint8_t* row) { jpeg_write_scanlines(&c, &row, 1); }
    Bytes finish() {
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        Bytes out(buffer, buffer + size);
        std::free(buffer);
        return out;
    }
};

// v with alpha a over white: ((v - 255) * a + 65025) / 255, the division
// done as (t + 1 + (t >> 8)) >> 8, exact for t below 65535.
inline std::uint8_t onWhite(int v, int a) {
    const int t = (v - 255) * a + 65025;
    return static_cast<std::uint8_t>((t + 1 + (t >> 8)) >> 8);
}

// Mitchell-Netravali (B = C = 1/3) at one fifth: output i is centred on
// source 5i + 2 and draws on the 21 sources around it, clipped to the
// picture; the weights of each output, normalised, in 1/4096.
constexpr int kTaps = 21, kWeightScale = 4096;

struct Weights {
    std::vector<int> first;        // the first source of each output
    std::vector<int> count;        // how many sources it draws on
    std::vector<std::int32_t> w;   // kTaps a output
};

Weights mitchellWeights(int sourceSize, int outSize) {
    Weights t{std::vector<int>(static_cast<std::size_t>(outSize)), std::vector<int>(static_cast<std::size_t>(outSize)),
              std::vector<std::int32_t>(static_cast<std::size_t>(outSize) * kTaps)};
    const double b = 1.0 / 3, c = 1.0 / 3;
    const auto k = [&](double x) {
        x = std::abs(x);
        return x < 1   ? ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6
               : x < 2 ? ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6
                       : 0.0;
    };
    for (int i = 0; i < outSize; ++i) {
        const int centre = 5 * i + 2, first = std::max(centre - 10, 0), last = std::min(centre + 10, sourceSize - 1);
        double total = 0;
        for (int s = first; s <= last; ++s) total += k((s - centre) / 5.0);
        t.first[static_cast<std::size_t>(i)] = first;
        t.count[static_cast<std::size_t>(i)] = last - first + 1;
        for (int s = first; s <= last; ++s)
            t.w[static_cast<std::size_t>(i) * kTaps + static_cast<std::size_t>(s - first)] =
                static_cast<std::int32_t>(std::lround(k((s - centre) / 5.0) / total * kWeightScale));
    }
    return t;
}

// One source row of blue, green, red, alpha filtered across into `to`
// (4 values an output, in 1/4096).
void acrossMitchell(const std::uint8_t* row, const Weights& t, int outWidth, float* to) {
    for (int i = 0; i < outWidth; ++i) {
        const std::uint8_t* p = row + 4 * t.first[static_cast<std::size_t>(i)];
        const std::int32_t* w = t.w.data() + static_cast<std::size_t>(i) * kTaps;
        std::int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int n = t.count[static_cast<std::size_t>(i)]; n > 0; --n, p += 4, ++w) {
            s0 += *w * p[0];
            s1 += *w * p[1];
            s2 += *w * p[2];
            s3 += *w * p[3];
        }
        to[4 * i] = static_cast<float>(s0);
        to[4 * i + 1] = static_cast<float>(s1);
        to[4 * i + 2] = static_cast<float>(s2);
        to[4 * i + 3] = static_cast<float>(s3);
    }
}

struct Streams {
    Bytes large, small;
};

Streams encode(const Picture& p, int quality) {
    const int sw = p.width / 5, sh = p.height / 5;
    Encoder large(p.width, p.height, quality), small(sw, sh, quality);
    std::vector<std::uint8_t> flat(static_cast<std::size_t>(p.width) * 3), smallRow(static_cast<std::size_t>(sw) * 3);
    if (p.channels == 3) {
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(sw) * 3);
        for (int y = 0; y < p.height; ++y) {
            std::uint8_t* row = p.row(y);
            large.write(row);
            if (y / 5 >= sh) continue;
            for (int i = 0; i < sw; ++i)
                for (int x = 5 * i; x < 5 * i + 5; ++x)
                    for (int c = 0; c < 3; ++c) sums[3 * i + c] += row[3 * x + c];
            if (y % 5 == 4) {
                for (std::size_t k = 0; k < sums.size(); ++k) smallRow[k] = static_cast<std::uint8_t>((sums[k] + 12) / 25);
                std::fill(sums.begin(), sums.end(), 0);
                small.write(smallRow.data());
            }
        }
    } else {
        // The rows filtered across, kept for the 21 rows an output row draws on.
        const Weights across = mitchellWeights(p.width, sw), down = mitchellWeights(p.height, sh);
        const std::size_t lanes = static_cast<std::size_t>(sw) * 4;
        std::vector<float> ring(kTaps * lanes), sum(lanes);
        int nextOut = 0;
        for (int y = 0; y < p.height; ++y) {
            const std::uint8_t* row = p.row(y);
            for (int x = 0; x < p.width; ++x) {
                const int alpha = row[4 * x + 3];
                flat[3 * x] = onWhite(row[4 * x], alpha);
                flat[3 * x + 1] = onWhite(row[4 * x + 1], alpha);
                flat[3 * x + 2] = onWhite(row[4 * x + 2], alpha);
            }
            large.write(flat.data());
            acrossMitchell(row, across, sw, ring.data() + static_cast<std::size_t>(y % kTaps) * lanes);
            // Output row i needs the source rows up to 5i + 12 (or the last).
            while (nextOut < sh && std::min(5 * nextOut + 12, p.height - 1) == y) {
                const std::size_t o = static_cast<std::size_t>(nextOut);
                std::fill(sum.begin(), sum.end(), 0.0f);
                for (int n = 0; n < down.count[o]; ++n) {
                    const int r = down.first[o] + n;
                    const float w = static_cast<float>(down.w[o * kTaps + static_cast<std::size_t>(n)]);
                    const float* a = ring.data() + static_cast<std::size_t>(r % kTaps) * lanes;
                    for (std::size_t k = 0; k < lanes; ++k) sum[k] += w * a[k];
                }
                constexpr float kScale = 1.0f / (kWeightScale * kWeightScale);
                for (int i = 0; i < sw; ++i) {
                    const auto value = [&](int c) { return std::clamp(static_cast<int>(sum[4 * i + c] * kScale + 0.5f), 0, 255); };
                    const int alpha = value(3);
                    for (int c = 0; c < 3; ++c) smallRow[3 * i + c] = onWhite(value(c), alpha);
                }
                small.write(smallRow.data());
                ++nextOut;
            }
        }
    }
    return {large.finish(), small.finish()};
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    int threads = 1, step = 7;
    std::vector<const char*> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) output = argv[++i];
        else if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--quality" && i + 1 < argc) step = std::atoi(argv[++i]);
        else inputs.push_back(argv[i]);
    }
    if (!output || inputs.empty()) die("usage: pivora-limit -o FILE [--threads N] [--quality STEP] PICTURE...");
    std::vector<Streams> streams(inputs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < inputs.size();) {
            const File file = readFile(inputs[i]);
            const std::uint8_t* b = file.bytes.get();
            Picture picture = file.size >= 3 && b[0] == 0xFF && b[1] == 0xD8 ? decodeJpeg(file)
                              : file.size >= 2 && b[0] == 'B' && b[1] == 'M' ? decodeBmp(file)
                                                                             : decodePng(file);
            streams[i] = encode(picture, 10 * std::clamp(step, 0, 10));
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    std::FILE* out = std::fopen(output, "wb");
    if (!out) die(std::string("cannot write ") + output);
    for (const Streams& s : streams) {
        std::fwrite(s.small.data(), 1, s.small.size(), out);
        std::fwrite(s.large.data(), 1, s.large.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
