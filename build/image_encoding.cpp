#include "build/image_encoding.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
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

typedef std::uint8_t Byte16 __attribute__((vector_size(16)));
typedef std::uint16_t Word8 __attribute__((vector_size(16)));

// Two blue, green, red, alpha pixels in 16-bit lanes flattened onto white,
// using v' = 255 - ceil((255 - v) * a / 255), the same value as
// ((v - 255) * a + 65025) / 255, with the division by 255 done exactly as
// (y + 1 + (y >> 8)) >> 8 for y = (255 - v) * a + 254 <= 65279.
inline Word8 flattenLanes(Word8 w) {
    const Word8 a = __builtin_shufflevector(w, w, 3, 3, 3, 3, 7, 7, 7, 7);
    const Word8 y = (255 - w) * a + 254;
    return 255 - ((y + 1 + (y >> 8)) >> 8);
}

// A row of blue, green, red, alpha pixels as blue, green, red, X (X is
// whatever) flattened onto white, four pixels at a time.
void flattenRowToBgrx(const std::uint8_t* bgra, std::uint8_t* bgrx, int width) {
    int x = 0;
    for (; x + 4 <= width; x += 4, bgra += 16, bgrx += 16) {
        Byte16 v;
        std::memcpy(&v, bgra, 16);
        const Byte16 z = {};
        const Word8 low = flattenLanes(__builtin_bit_cast(
            Word8, __builtin_shufflevector(v, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)));
        const Word8 high = flattenLanes(__builtin_bit_cast(
            Word8, __builtin_shufflevector(v, z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)));
        const Byte16 out = __builtin_shufflevector(__builtin_bit_cast(Byte16, low), __builtin_bit_cast(Byte16, high), 0, 2,
                                                   4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        std::memcpy(bgrx, &out, 16);
    }
    for (; x < width; ++x, bgra += 4, bgrx += 4) {
        for (int c = 0; c < 3; ++c) bgrx[c] = flattenOnWhite(bgra[c], bgra[3]);
        bgrx[3] = 0;
    }
}

struct Compression {
    const Picture* picture = nullptr;
    int packQuality = 0;
    std::uint8_t* row = nullptr;  // the one reused row buffer of a 32-bit picture, width * 4 bytes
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
    // The rows go in blue first, as the picture keeps them: libjpeg-turbo's
    // conversion of such rows is the arithmetic of its red-first (JCS_RGB)
    // conversion, so the stream is byte for byte the one that red, green,
    // blue rows give, without reordering every pixel first.
    const Picture& picture = *job.picture;
    const bool flatten = picture.bitsPerPixel == 32;
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = flatten ? 4 : 3;
    info.in_color_space = flatten ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, libjpegQuality(job.packQuality), FALSE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        JSAMPROW row = job.row;
        if (flatten) flattenRowToBgrx(picture.row(y), job.row, picture.width);
        else row = const_cast<JSAMPROW>(picture.row(y));  // libjpeg only reads input rows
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
        if (picture.bitsPerPixel == 32) row.reset(new std::uint8_t[static_cast<std::size_t>(picture.width) * 4]);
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
    if (picture.bitsPerPixel == 24) return boxReduceByFive(picture);
    if (picture.bitsPerPixel == 32) return mitchellReduceByFive(picture);
    return {};
}

Picture flattenOnWhite(const Picture& picture) {
    if (picture.empty() || picture.bitsPerPixel != 32) return {};
    Picture out = allocatePicture(picture.width, picture.height, 24);
    if (out.empty()) return {};
    // Through the encoder's own row flattening, so that one is what is checked.
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(picture.width) * 4]);
    if (!row) return {};
    for (int y = 0; y < picture.height; ++y) {
        flattenRowToBgrx(picture.row(y), row.get(), picture.width);
        std::uint8_t* to = out.row(y);
        for (int x = 0; x < picture.width; ++x, to += 3) std::memcpy(to, row.get() + 4 * x, 3);
    }
    return out;
}

}  // namespace pivora
