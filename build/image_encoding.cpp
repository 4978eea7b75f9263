#include "build/image_encoding.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "build/picture_scaling.h"

namespace pivora {
namespace {

// ---------------------------------------------------------------------------
// libjpeg border: errors jump back to runCompressor, the bytes go into a
// std::vector that grows as libjpeg fills it.

struct ErrorManager {
    jpeg_error_mgr base;  // first, so libjpeg's pointer to it is a pointer to us
    std::jmp_buf jump;
};

[[noreturn]] void abandonEncoding(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void showNothing(j_common_ptr) {}

struct StreamDestination {
    jpeg_destination_mgr base;  // first, as above
    JpegStream* stream = nullptr;
};

// Outside the callback so that no C++ object is alive when libjpeg's error
// exit jumps away.
bool growStream(JpegStream& stream) noexcept {
    try {
        stream.resize(std::max<std::size_t>(stream.size() * 2, 1 << 16));
        return true;
    } catch (...) {  // bad_alloc, or a length no vector can have
        return false;
    }
}

void startStream(j_compress_ptr info) {
    auto* d = reinterpret_cast<StreamDestination*>(info->dest);
    d->base.next_output_byte = d->stream->data();
    d->base.free_in_buffer = d->stream->size();
}

// libjpeg calls this when the whole buffer is full.
boolean continueStream(j_compress_ptr info) {
    auto* d = reinterpret_cast<StreamDestination*>(info->dest);
    const std::size_t used = d->stream->size();
    if (!growStream(*d->stream)) ERREXIT(info, JERR_OUT_OF_MEMORY);
    d->base.next_output_byte = d->stream->data() + used;
    d->base.free_in_buffer = d->stream->size() - used;
    return TRUE;
}

void endStream(j_compress_ptr info) {
    auto* d = reinterpret_cast<StreamDestination*>(info->dest);
    d->stream->resize(d->stream->size() - d->base.free_in_buffer);
}

// One row of the picture as libjpeg wants it: red, green, blue; a 32-bit
// row flattened onto white on the way.
void rgbRow(const Picture& picture, int y, std::uint8_t* rgb) {
    const std::uint8_t* p = picture.row(y);
    if (picture.bitsPerPixel == 24) {
        for (int x = 0; x < picture.width; ++x, p += 3, rgb += 3) {
            rgb[0] = p[2];
            rgb[1] = p[1];
            rgb[2] = p[0];
        }
    } else {
        for (int x = 0; x < picture.width; ++x, p += 4, rgb += 3) {
            const std::uint8_t a = p[3];
            rgb[0] = flattenOnWhite(p[2], a);
            rgb[1] = flattenOnWhite(p[1], a);
            rgb[2] = flattenOnWhite(p[0], a);
        }
    }
}

struct Compression {
    const Picture* picture = nullptr;
    int packQuality = 0;
    std::uint8_t* row = nullptr;  // the one reused row buffer, width * 3 bytes
    ErrorManager errors;
    StreamDestination destination;
    jpeg_compress_struct info;
};

// Only plain values live in this frame; libjpeg's error exit lands here.
bool runCompressor(Compression& job) {
    jpeg_compress_struct& info = job.info;
    info.err = jpeg_std_error(&job.errors.base);
    job.errors.base.error_exit = abandonEncoding;
    job.errors.base.output_message = showNothing;
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    job.destination.base.init_destination = startStream;
    job.destination.base.empty_output_buffer = continueStream;
    job.destination.base.term_destination = endStream;
    info.dest = &job.destination.base;
    info.image_width = static_cast<JDIMENSION>(job.picture->width);
    info.image_height = static_cast<JDIMENSION>(job.picture->height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, libjpegQuality(job.packQuality), FALSE);
    jpeg_start_compress(&info, TRUE);
    JSAMPROW row = job.row;
    while (info.next_scanline < info.image_height) {
        rgbRow(*job.picture, static_cast<int>(info.next_scanline), job.row);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// A first guess at the stream's length; the buffer doubles when it is short.
std::size_t initialStreamSize(const Picture& p) {
    return static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) / 4 + 16384;
}

}  // namespace

std::optional<JpegStream> encodeJpeg(const Picture& picture, int packQuality) {
    if (picture.empty() || picture.width <= 0 || picture.height <= 0 ||
        (picture.bitsPerPixel != 24 && picture.bitsPerPixel != 32))
        return std::nullopt;
    JpegStream stream;
    std::unique_ptr<std::uint8_t[]> row;
    try {
        stream.resize(initialStreamSize(picture));
        row.reset(new std::uint8_t[static_cast<std::size_t>(picture.width) * 3]);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    Compression job{};
    job.picture = &picture;
    job.packQuality = packQuality;
    job.row = row.get();
    job.destination.stream = &stream;
    if (!runCompressor(job)) return std::nullopt;
    try {
        stream.shrink_to_fit();  // the block a pack keeps is exactly the stream
    } catch (const std::bad_alloc&) {
        // the stream is complete as it is; only its spare capacity stays
    }
    return stream;
}

std::optional<JpegStream> encodeLarge(const Picture& picture, int packQuality) {
    return encodeJpeg(picture, packQuality);
}

std::optional<JpegStream> encodeSmall(const Picture& picture, int packQuality) {
    const Picture reduced = reducePicture(picture);
    if (reduced.empty()) return std::nullopt;
    return encodeJpeg(reduced, packQuality);
}

Picture reducePicture(const Picture& picture) {
    if (picture.empty() || picture.width < kReductionFactor || picture.height < kReductionFactor) return {};
    if (picture.bitsPerPixel == 32) return mitchellReduceByFive(picture);
    if (picture.bitsPerPixel != 24) return {};

    const int width = picture.width / kReductionFactor, height = picture.height / kReductionFactor;
    Picture out = allocatePicture(width, height, 24);
    if (out.empty()) return {};
    // Column sums of five rows (at most 5 * 255), then five columns at a time.
    const std::size_t values = static_cast<std::size_t>(width) * kReductionFactor * 3;
    std::unique_ptr<std::uint16_t[]> columns(new (std::nothrow) std::uint16_t[values]);
    if (!columns) return {};
    for (int y = 0; y < height; ++y) {
        std::fill(columns.get(), columns.get() + values, std::uint16_t{0});
        for (int k = 0; k < kReductionFactor; ++k) {
            const std::uint8_t* row = picture.row(y * kReductionFactor + k);
            for (std::size_t v = 0; v < values; ++v) columns[v] = static_cast<std::uint16_t>(columns[v] + row[v]);
        }
        std::uint8_t* o = out.row(y);
        const std::uint16_t* c = columns.get();
        for (int x = 0; x < width; ++x, o += 3, c += 3 * kReductionFactor) {
            for (int channel = 0; channel < 3; ++channel) {
                const unsigned sum = c[channel] + c[channel + 3] + c[channel + 6] + c[channel + 9] + c[channel + 12];
                o[channel] = static_cast<std::uint8_t>((sum + 12) / 25);
            }
        }
    }
    return out;
}

Picture flattenOnWhite(const Picture& picture) {
    if (picture.empty() || picture.bitsPerPixel != 32) return {};
    Picture out = allocatePicture(picture.width, picture.height, 24);
    if (out.empty()) return {};
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    const std::uint8_t* from = picture.pixels.get();
    std::uint8_t* to = out.pixels.get();
    for (std::size_t i = 0; i < count; ++i, from += 4, to += 3) {
        to[0] = flattenOnWhite(from[0], from[3]);
        to[1] = flattenOnWhite(from[1], from[3]);
        to[2] = flattenOnWhite(from[2], from[3]);
    }
    return out;
}

}  // namespace pivora
