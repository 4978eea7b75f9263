// PNG decoding through libpng, straight into the Picture's rows.
#include <png.h>

#include <string.h>  // strcasestr

#include <cstring>

#include "codecs/picture_decoders.h"
#include "codecs/png_chunks.h"

namespace pivora::detail {
namespace {

// Everything the libpng callbacks and the error path touch lives here, in the
// caller's frame, so nothing the long jump skips over holds a stale value.
struct PngJob {
    const PictureSource* source = nullptr;
    std::uint64_t position = 0;
    bool ranOut = false;
    bool outOfMemory = false;  // libpng could not allocate what it needed
    std::optional<Size> required;
    DecodedPicture* out = nullptr;
};

void readFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->source->size - job->position) {
        job->ranOut = true;
        png_error(png, "unexpected end of file");
    }
    if (!readSource(*job->source, job->position, std::span(data, length))) png_error(png, "read error");
    job->position += length;
}

// libpng names a failed allocation in its message ("Out of memory",
// "insufficient memory", zlib's "memory error"); nothing else says "memory".
// Found without taking memory, since this runs when there is none.
bool isMemoryMessage(png_const_charp message) { return message != nullptr && strcasestr(message, "memory") != nullptr; }

[[noreturn]] void failPng(png_structp png, png_const_charp message) {
    if (isMemoryMessage(message)) static_cast<PngJob*>(png_get_error_ptr(png))->outOfMemory = true;
    png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// libpng takes a chunk's memory before it reads the chunk (and only warns when
// the length exceeds its limits), so a length field of 1.8 GB in a file of a
// few hundred bytes would take 1.8 GB, only to find the file ending. A chunk
// before the image data that says it holds more than the file has left is
// found here first: the file ends before the picture does. The walk follows
// libpng's order: what libpng refuses before such a chunk (a file that does
// not begin with a header of 13 bytes, a name that is not four letters, a
// length too large to be one, a critical chunk with a wrong CRC) and the
// image data (read a piece at a time) are left to it; an ancillary chunk with
// a wrong CRC is only dropped by libpng, so the walk goes on past it.
bool aChunkRunsPastTheEnd(const PictureSource& source) {
    std::uint64_t at = kPngSignature.size();
    std::uint8_t header[8];
    while (source.size - at >= 8) {
        if (!readSource(source, at, header)) return false;
        const ChunkHeader chunk = readChunkHeader(header);
        if ((at == kPngSignature.size()) != (chunk.name == kIHDR) || (chunk.name == kIHDR && chunk.length != 13) ||
            !chunk.wellFormed || chunk.name == kIDAT)
            return false;
        if (source.size - at - 8 < std::uint64_t{chunk.length} + 4) return true;
        if (chunk.critical && !crcMatchesAt(source, at, chunk.length)) return false;
        at += 8 + std::uint64_t{chunk.length} + 4;
    }
    return false;
}

// The text chunks are passed over unread (see runPng), but libpng refuses
// one that comes before the header, as soon as it has its chunk header:
// that answer is given here.
bool textBeforeTheHeader(const PictureSource& source) {
    std::uint8_t header[8];
    if (source.size < kPngSignature.size() + 8 || !readSource(source, kPngSignature.size(), header)) return false;
    const std::uint32_t name = readChunkHeader(header).name;
    return name == chunkName("tEXt") || name == chunkName("zTXt") || name == chunkName("iTXt");
}

// Only plain values live in this frame: the long jump lands here and the
// picture being filled belongs to the job.
void runPng(PngJob& job) {
    DecodedPicture& out = *job.out;
    if (job.source->size >= kPngSignature.size() && aChunkRunsPastTheEnd(*job.source)) {
        out.error = PictureError::Truncated;
        return;
    }
    if (textBeforeTheHeader(*job.source)) {
        out.error = PictureError::Corrupt;
        return;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, failPng, ignorePngWarning);
    if (!png) {
        out.error = PictureError::OutOfMemory;
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        out.error = PictureError::OutOfMemory;
        return;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.picture = Picture{};
        if (out.error == PictureError::None) {
            out.error = job.outOfMemory ? PictureError::OutOfMemory
                        : job.ranOut    ? PictureError::Truncated
                                        : PictureError::Corrupt;
        }
        return;
    }
    png_set_read_fn(png, &job, readFromMemory);
    // Text changes no pixel: the text chunks are passed over without being
    // inflated (999 chunks of 8 MB of text took 38 s), as unknown chunks are.
    static constexpr png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.error = checkPictureSize(width, height, job.required);
    if (out.error != PictureError::None) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }

    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparency;
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTransparency) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_scale_16(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int bitsPerPixel = hasAlpha ? 32 : 24;
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * (bitsPerPixel / 8)) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.error = PictureError::Unsupported;
        return;
    }
    out.picture = newPicture(*job.source, out.width, out.height, bitsPerPixel);
    if (out.picture.empty()) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.error = PictureError::OutOfMemory;
        return;
    }
    // An interlaced picture is read once per pass into the same rows, which
    // libpng combines; a plain one is read in a single pass.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < out.height; ++y) {
            if (cancelRequested(*job.source)) {
                png_destroy_read_struct(&png, &info, nullptr);
                out.picture = Picture{};
                out.error = PictureError::Cancelled;
                return;
            }
            png_read_row(png, out.picture.row(y), nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace

void decodePngWithLibpng(const PictureSource& source, const std::optional<Size>& required, DecodedPicture& out) {
    PngJob job;
    job.source = &source;
    job.required = required;
    job.out = &out;
    out.format = PictureFormat::Png;
    runPng(job);
}

void decodePng(const PictureSource& source, const std::optional<Size>& required, DecodedPicture& out) {
    if (decodePngFastPath(source, required, out) != PngFastPath::NotTaken) return;
    out = DecodedPicture{};
    source.readFailed = false;  // libpng reads the file again, from its start
    decodePngWithLibpng(source, required, out);
}

}  // namespace pivora::detail
