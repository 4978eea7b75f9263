#include "imaging/image_encoding.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "codecs/jpeg_error_border.h"
#include "core/vector_lanes.h"
#include "imaging/fifth_reduction.h"
#include "imaging/fifth_reduction_rows.h"
#include "imaging/flatten_rows.h"
#include "imaging/jpeg_rows.h"

namespace pivora {
namespace {

// ---------------------------------------------------------------------------
// libjpeg border: errors jump back to runCompressor (through the one error
// border, codecs/jpeg_error_border.h), the bytes go into a std::vector that
// grows as libjpeg fills it.

// The compressed bytes go into a malloc'd buffer that doubles when libjpeg
// fills it; nothing is zero-filled, and the result is copied out at the
// stream's exact length.
struct StreamDestination {
    jpeg_destination_mgr base;  // first, as above
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;
};

void startStream(j_compress_ptr info) {
    auto* d = reinterpret_cast<StreamDestination*>(info->dest);
    d->base.next_output_byte = d->data;
    d->base.free_in_buffer = d->capacity;
}

// libjpeg calls this when the whole buffer is full.
boolean continueStream(j_compress_ptr info) {
    auto* d = reinterpret_cast<StreamDestination*>(info->dest);
    const std::size_t used = d->capacity;
    const std::size_t grown = std::max<std::size_t>(used * 2, 1 << 16);
    void* more = grown > used ? std::realloc(d->data, grown) : nullptr;
    if (more == nullptr) ERREXIT(info, JERR_OUT_OF_MEMORY);  // the old buffer stays owned by the caller
    d->data = static_cast<std::uint8_t*>(more);
    d->capacity = grown;
    d->base.next_output_byte = d->data + used;
    d->base.free_in_buffer = grown - used;
    return TRUE;
}

void endStream(j_compress_ptr info) {
    auto* d = reinterpret_cast<StreamDestination*>(info->dest);
    d->length = d->capacity - d->base.free_in_buffer;
}

void useDestination(jpeg_compress_struct& info, StreamDestination& destination) {
    destination.base.init_destination = startStream;
    destination.base.empty_output_buffer = continueStream;
    destination.base.term_destination = endStream;
    info.dest = &destination.base;
}

// Blue, green, red, alpha pixels in 16-bit lanes flattened onto white, using
// v' = 255 - ceil((255 - v) * a / 255), the same value as ((v - 255) * a +
// 65025) / 255: for y = (255 - v) * a + 254 <= 65279 the division y / 255 is
// exactly the high half of y * 0x8081, shifted right by 7 (for every y below
// 2^16 the product's error stays under 1 / 255 of the fraction's room).
template <class Words>
PIVORA_ALWAYS_INLINE Words flattenLanes(Words w) {
    const Words y = (255 - w) * spreadFourth(w) + 254;
    return 255 - (multiplyHigh(y, Words{} + 0x8081) >> 7);
}

// A row of blue, green, red, alpha pixels as blue, green, red, X flattened
// onto white, one pixel at a time.
void flattenRowPlain(const std::uint8_t* bgra, std::uint8_t* bgrx, int width) {
    for (int x = 0; x < width; ++x, bgra += 4, bgrx += 4) {
        for (int c = 0; c < 3; ++c) bgrx[c] = flattenOnWhite(bgra[c], bgra[3]);
        bgrx[3] = 0;
    }
}

// The same, sizeof(Bytes) / 4 pixels at a time (X is whatever), the pixels
// left over one at a time.
template <int Width>
PIVORA_ALWAYS_INLINE void flattenRowLanes(const std::uint8_t* bgra, std::uint8_t* bgrx, int width) {
    using L = Lanes<Width>;
    constexpr int pixels = Width / 4;
    int x = 0;
    for (; x + pixels <= width; x += pixels, bgra += Width, bgrx += Width) {
        typename L::Bytes v;
        std::memcpy(&v, bgra, Width);
        const auto low = flattenLanes(__builtin_bit_cast(typename L::Words, widenLow(v)));
        const auto high = flattenLanes(__builtin_bit_cast(typename L::Words, widenHigh(v)));
        const typename L::Bytes out = packWords(low, high);
        std::memcpy(bgrx, &out, Width);
    }
    flattenRowPlain(bgra, bgrx, width - x);
}

void flattenRow16(const std::uint8_t* bgra, std::uint8_t* bgrx, int width) { flattenRowLanes<16>(bgra, bgrx, width); }
PIVORA_LANES_32 void flattenRow32(const std::uint8_t* bgra, std::uint8_t* bgrx, int width) {
    flattenRowLanes<32>(bgra, bgrx, width);
}
PIVORA_LANES_64 void flattenRow64(const std::uint8_t* bgra, std::uint8_t* bgrx, int width) {
    flattenRowLanes<64>(bgra, bgrx, width);
}

using RowFlattener = void (*)(const std::uint8_t*, std::uint8_t*, int);
RowFlattener rowFlattener(std::optional<VectorLanes> lanes) {
    if (!lanes) return flattenRowPlain;
    switch (*lanes) {
        case VectorLanes::Bytes64: return flattenRow64;
        case VectorLanes::Bytes32: return flattenRow32;
        case VectorLanes::Bytes16: break;
    }
    return flattenRow16;
}

}  // namespace

void flattenRowOnWhite(const std::uint8_t* bgra, std::uint8_t* bgrx, int width) {
    static const RowFlattener flatten = rowFlattener(widestVectorLanes());
    flatten(bgra, bgrx, width);
}

namespace {

// One picture's stream; `small` (when set) is the second stream, of the
// reduction, which the full-size rows feed as they pass.
struct Compression {
    const Picture* picture = nullptr;
    int packQuality = 0;
    int firstRow = 0;       // rows firstRow .. firstRow + rows - 1 make the stream's picture
    int rows = 0;
    CompressorStarted started = nullptr;  // told of the compressor right after jpeg_start_compress
    void* startedContext = nullptr;
    std::uint8_t* row = nullptr;  // the one reused row buffer of a 32-bit picture, width * 4 bytes
    JpegErrorBorder errors;
    StreamDestination destination;
    jpeg_compress_struct info;
};

struct SmallCompression {
    FifthReduction* reduction = nullptr;
    std::uint8_t* row = nullptr;  // the flattened reduced row of a 32-bit picture, width / 5 * 4 bytes
    bool alive = false;           // started, and no error since
    bool done = false;            // finished: the stream is complete
    JpegErrorBorder errors;
    StreamDestination destination;
    jpeg_compress_struct info;
};

// libjpeg is fed rows blue first, as the picture keeps them: libjpeg-turbo's
// conversion of such rows is the arithmetic of its red-first (JCS_RGB)
// conversion, so the stream is byte for byte the one that red, green, blue
// rows give, without reordering every pixel first.
void configure(jpeg_compress_struct& info, int width, int height, bool flatten, int packQuality) {
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = flatten ? 4 : 3;
    info.in_color_space = flatten ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, libjpegQuality(packQuality), FALSE);
    jpeg_start_compress(&info, TRUE);
}

// The reduced stream's calls, each with its own landing place, so that a
// failure there ends only that stream; only plain values live in these frames.
void startSmall(SmallCompression& small, int packQuality, bool flatten) {
    jpeg_compress_struct& info = small.info;
    info.err = useJpegErrorBorder(small.errors);
    if (setjmp(small.errors.jump)) {
        jpeg_destroy_compress(&info);
        small.alive = false;
        return;
    }
    jpeg_create_compress(&info);
    small.alive = true;
    useDestination(info, small.destination);
    configure(info, small.reduction->width(), small.reduction->height(), flatten, packQuality);
}

void feedSmall(SmallCompression& small, const std::uint8_t* reducedRow, bool flatten) {
    if (setjmp(small.errors.jump)) {
        jpeg_destroy_compress(&small.info);
        small.alive = false;
        return;
    }
    JSAMPROW row = const_cast<JSAMPROW>(reducedRow);  // libjpeg only reads input rows
    if (flatten) {
        flattenRowOnWhite(reducedRow, small.row, small.reduction->width());
        row = small.row;
    }
    jpeg_write_scanlines(&small.info, &row, 1);
    if (small.info.next_scanline == small.info.image_height) {
        jpeg_finish_compress(&small.info);
        jpeg_destroy_compress(&small.info);
        small.alive = false;
        small.done = true;
    }
}

// Only plain values live in this frame; libjpeg's error exit lands here.
bool runCompressor(Compression& job, SmallCompression* small) {
    jpeg_compress_struct& info = job.info;
    info.err = useJpegErrorBorder(job.errors);
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_compress(&info);
        if (small != nullptr && small->alive) jpeg_destroy_compress(&small->info);
        if (small != nullptr) small->alive = false;
        return false;
    }
    jpeg_create_compress(&info);
    useDestination(info, job.destination);
    const Picture& picture = *job.picture;
    const bool flatten = picture.bitsPerPixel == 32;
    configure(info, picture.width, job.rows, flatten, job.packQuality);
    if (job.started != nullptr) job.started(&info, job.startedContext);
    if (small != nullptr) startSmall(*small, job.packQuality, flatten);
    while (info.next_scanline < info.image_height) {
        const int y = job.firstRow + static_cast<int>(info.next_scanline);
        JSAMPROW row = job.row;
        if (flatten) flattenRowOnWhite(picture.row(y), job.row, picture.width);
        else row = const_cast<JSAMPROW>(picture.row(y));  // libjpeg only reads input rows
        jpeg_write_scanlines(&info, &row, 1);
        if (small != nullptr && small->alive) {
            small->reduction->addRow(picture.row(y));
            while (const std::uint8_t* reduced = small->reduction->takeRow()) {
                if (small->alive) feedSmall(*small, reduced, flatten);
            }
        }
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (small != nullptr && small->alive) {  // cannot happen: the last source row completes the last reduced row
        jpeg_destroy_compress(&small->info);
        small->alive = false;
    }
    return true;
}

// A first guess at the stream's length; the buffer doubles when it is short.
std::size_t initialStreamSize(const Picture& p, int rows) {
    return static_cast<std::size_t>(p.width) * static_cast<std::size_t>(rows) / 4 + 16384;
}

struct FreeBuffer {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, FreeBuffer>;

bool encodable(const Picture& picture) {
    return !picture.empty() && picture.width > 0 && picture.height > 0 &&
           (picture.bitsPerPixel == 24 || picture.bitsPerPixel == 32);
}

// The block a pack keeps: exactly the stream.
std::optional<JpegStream> copiedStream(const StreamDestination& d) {
    try {
        return JpegStream(d.data, d.data + d.length);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<JpegStream> encodeJpeg(const Picture& picture, int packQuality) {
    return encodeLargeAndSmall(picture, packQuality, false).large;
}

namespace {

// The full-size stream of rows [firstRow, firstRow + rows) and, with
// withSmall, the reduced one (only for the whole picture).
PackStreams encodeRowsAndSmall(const Picture& picture, int firstRow, int rows, int packQuality, bool withSmall,
                               CompressorStarted started, void* startedContext) {
    PackStreams streams;
    if (!encodable(picture) || firstRow < 0 || rows <= 0 || rows > picture.height - firstRow) return streams;
    const bool flatten = picture.bitsPerPixel == 32;
    Compression job{};
    job.picture = &picture;
    job.packQuality = packQuality;
    job.firstRow = firstRow;
    job.rows = rows;
    job.started = started;
    job.startedContext = startedContext;
    Buffer stream(static_cast<std::uint8_t*>(std::malloc(initialStreamSize(picture, rows))));
    std::unique_ptr<std::uint8_t[]> row;
    if (flatten) row.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(picture.width) * 4]);
    if (!stream || (flatten && !row)) return streams;
    job.row = row.get();
    job.destination.data = stream.release();
    job.destination.capacity = initialStreamSize(picture, rows);

    // The reduction's own parts; without them only the full-size stream is made.
    SmallCompression small{};
    std::unique_ptr<FifthReduction> reduction;
    std::unique_ptr<std::uint8_t[]> smallRow;
    Buffer smallStream;
    if (withSmall && firstRow == 0 && rows == picture.height) {
        reduction = FifthReduction::start(picture.width, picture.height, picture.bitsPerPixel);
        if (reduction) {
            const std::size_t size = static_cast<std::size_t>(reduction->width()) * reduction->height() / 4 + 16384;
            smallStream.reset(static_cast<std::uint8_t*>(std::malloc(size)));
            if (flatten) smallRow.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(reduction->width()) * 4]);
            if (smallStream && (!flatten || smallRow)) {
                small.reduction = reduction.get();
                small.row = smallRow.get();
                small.destination.data = smallStream.release();
                small.destination.capacity = size;
            }
        }
    }
    const bool fused = small.reduction != nullptr;
    const bool ok = runCompressor(job, fused ? &small : nullptr);
    stream.reset(job.destination.data);  // the buffer, grown or not, is ours again
    smallStream.reset(small.destination.data);
    if (ok) streams.large = copiedStream(job.destination);
    if (ok && small.done) streams.small = copiedStream(small.destination);
    return streams;
}

}  // namespace

PackStreams encodeLargeAndSmall(const Picture& picture, int packQuality, bool withSmall) {
    return encodeRowsAndSmall(picture, 0, picture.height, packQuality, withSmall, nullptr, nullptr);
}

std::optional<JpegStream> encodeRows(const Picture& picture, int firstRow, int rows, int packQuality,
                                     CompressorStarted started, void* context) {
    return encodeRowsAndSmall(picture, firstRow, rows, packQuality, false, started, context).large;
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
    if (picture.bitsPerPixel != 24 && picture.bitsPerPixel != 32) return {};
    Picture out = allocatePicture(picture.width / kReductionFactor, picture.height / kReductionFactor,
                                  picture.bitsPerPixel);
    if (out.empty() || !reduceBandByFive(picture, out, 0, out.height)) return {};
    return out;
}

Picture flattenOnWhite(const Picture& picture) { return flattenOnWhite(picture, widestVectorLanes()); }

Picture flattenOnWhite(const Picture& picture, std::optional<VectorLanes> lanes) {
    if (picture.empty() || picture.bitsPerPixel != 32) return {};
    if (lanes && !processorHasLanes(*lanes)) return {};
    const RowFlattener flattenRow = rowFlattener(lanes);
    Picture out = allocatePicture(picture.width, picture.height, 24);
    if (out.empty()) return {};
    // Through the encoder's own row flattening, so that one is what is checked.
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(picture.width) * 4]);
    if (!row) return {};
    for (int y = 0; y < picture.height; ++y) {
        flattenRow(picture.row(y), row.get(), picture.width);
        std::uint8_t* to = out.row(y);
        for (int x = 0; x < picture.width; ++x, to += 3) std::memcpy(to, row.get() + 4 * x, 3);
    }
    return out;
}

}  // namespace pivora
