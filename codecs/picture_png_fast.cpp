// The fast PNG path: plain 8-bit RGB and RGBA pictures, the image data
// inflated in one call by libdeflate and unfiltered straight into the
// Picture's rows. It answers only where its answer is certainly libpng's:
// a picture libpng would decode to the same bytes, or an error libpng would
// report at the same point of the file. Everything else, damaged image data
// included, goes to libpng, whose answer to those depends on how it happens
// to read the file (a damaged checksum found after the last row is only a
// warning to it, for example).
//
// libdeflate accepts a few constructions that zlib refuses and no encoder
// writes: the length symbols 286 and 287 and the distance symbols 30 and 31
// (which it reads as 285 and 29), and a Huffman code that leaves part of its
// code space unused in ways zlib does not allow. Telling them apart would
// take a second decoding of the stream, so a file made with them decodes here
// where libpng refuses it.
#include <libdeflate.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codecs/picture_decoders.h"
#include "codecs/png_chunks.h"
#include "core/byte_order.h"

namespace pivora::detail {
namespace {

// libpng's limits as Debian builds it (pnglibconf.h): larger pictures are its
// own errors, and longer chunks (whose memory it asks for in ways of its own)
// are left to it.
constexpr std::uint32_t kLibpngMaxSide = 1000000;
constexpr std::uint32_t kLibpngMaxChunk = 8000000;

// The largest IDAT chunk libpng reads for a picture of this size (its
// png_check_chunk_length), so that the fast path leaves larger ones to it.
std::uint64_t libpngIdatLimit(std::uint32_t width, std::uint32_t height, int channels) {
    std::uint64_t rowFactor = std::uint64_t{width} * static_cast<std::uint64_t>(channels) + 1;
    std::uint64_t limit = height > 0xFFFFFFFFu / rowFactor ? kMaxChunkLength : height * rowFactor;
    rowFactor = rowFactor > 32566 ? 32566 : rowFactor;
    limit += 6 + 5 * (limit / rowFactor + 1);
    if (limit > kMaxChunkLength) limit = kMaxChunkLength;
    return limit < kLibpngMaxChunk ? kLibpngMaxChunk : limit;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One pixel's samples in 16-bit lanes, in the Picture's order (blue,
// green, red, alpha). A pixel is read and written as four bytes; with three-
// byte pixels the fourth lane holds the next pixel's first byte, which no
// other lane depends on and which that pixel's own store overwrites.
#if defined(__SSE2__)
typedef std::int16_t PixelLanes __attribute__((vector_size(16)));  // four lanes used

PixelLanes loadPixel(const std::uint8_t* p) {
    int word;
    std::memcpy(&word, p, sizeof word);
    return __builtin_bit_cast(PixelLanes, _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128()));
}
// A pixel of the file (red, green, blue, alpha) in the Picture's order.
PixelLanes loadFilePixel(const std::uint8_t* p) {
    return __builtin_bit_cast(PixelLanes,
                              _mm_shufflelo_epi16(__builtin_bit_cast(__m128i, loadPixel(p)), _MM_SHUFFLE(3, 0, 1, 2)));
}
void storePixel(PixelLanes v, std::uint8_t* p) {  // the lanes hold 0..255
    const __m128i lanes = __builtin_bit_cast(__m128i, v);
    const int word = _mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes));
    std::memcpy(p, &word, sizeof word);
}
#else
typedef std::int16_t PixelLanes __attribute__((vector_size(8)));
typedef std::uint8_t PixelBytes __attribute__((vector_size(4)));

PixelLanes loadPixel(const std::uint8_t* p) {
    PixelBytes b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, PixelLanes);
}
// A pixel of the file (red, green, blue, alpha) in the Picture's order.
PixelLanes loadFilePixel(const std::uint8_t* p) {
    const PixelLanes v = loadPixel(p);
    return __builtin_shufflevector(v, v, 2, 1, 0, 3);
}
void storePixel(PixelLanes v, std::uint8_t* p) {
    const PixelBytes b = __builtin_convertvector(v, PixelBytes);
    std::memcpy(p, &b, sizeof b);
}
#endif

PixelLanes absolute(PixelLanes v) { return v < 0 ? -v : v; }

// The Paeth predictor on every lane without branches: a (left), b (above)
// or c (above left), whichever is nearest to a + b - c, ties in that order.
PixelLanes paeth(PixelLanes a, PixelLanes b, PixelLanes c) {
    const PixelLanes pa = absolute(b - c), pb = absolute(a - c), pc = absolute(a + b - c - c);
    const PixelLanes bOrC = pb <= pc ? b : c;
    return (pa <= pb && pa <= pc) ? a : bOrC;
}

// Reconstructs one row of BPP-byte pixels of the file into `out` in the
// Picture's order; `prior` is the row above in the Picture's order, or a
// row of zeros for the first row. Each pixel depends on its left neighbour,
// so the row goes pixel by pixel with all samples of a pixel at once. `out`
// may lie up to a row's length plus one before `in` in the same buffer:
// each pixel is read before any store reaches it.
template <int BPP, int FILTER>
void unfilterRow(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior, std::size_t width) {
    PixelLanes a{}, c{};
    for (std::size_t x = 0; x < width; ++x, in += BPP, out += BPP, prior += BPP) {
        const PixelLanes filtered = loadFilePixel(in);
        PixelLanes v;
        if constexpr (FILTER == 0) {
            v = filtered;
        } else if constexpr (FILTER == 1) {
            v = filtered + a;
        } else if constexpr (FILTER == 2) {
            v = filtered + loadPixel(prior);
        } else if constexpr (FILTER == 3) {
            v = filtered + ((a + loadPixel(prior)) >> 1);
        } else {
            const PixelLanes b = loadPixel(prior);
            v = filtered + paeth(a, b, c);
            c = b;
        }
        a = v & 0xFF;
        storePixel(a, out);
    }
}

template <int BPP>
bool unfilterRow(std::uint8_t filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior,
                 std::size_t width) {
    switch (filter) {
    case 0: unfilterRow<BPP, 0>(in, out, prior, width); return true;
    case 1: unfilterRow<BPP, 1>(in, out, prior, width); return true;
    case 2: unfilterRow<BPP, 2>(in, out, prior, width); return true;
    case 3: unfilterRow<BPP, 3>(in, out, prior, width); return true;
    case 4: unfilterRow<BPP, 4>(in, out, prior, width); return true;
    default: return false;
    }
}

// The filtered rows (a filter type byte, then the row) in `pixels` become
// the Picture's rows in place, each row moved up by one byte more than the
// one before it.
template <int BPP>
bool unfilterInPlace(std::uint8_t* pixels, std::size_t width, std::size_t height) {
    const std::size_t rowBytes = width * BPP;
    const std::vector<std::uint8_t> zeros(rowBytes + 4, 0);  // the row above the first
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + (rowBytes + 1) * y;
        std::uint8_t* out = pixels + rowBytes * y;
        if (!unfilterRow<BPP>(in[0], in + 1, out, y ? out - rowBytes : zeros.data(), width)) return false;
    }
    return true;
}

}  // namespace

PngFastPath decodePngFastPath(const PictureSource& source, const std::optional<Size>& required,
                              DecodedPicture& out) {
    const std::uint64_t size = source.size;
    out.format = PictureFormat::Png;
    auto refuse = [&](PictureError error) {
        out.picture = Picture{};
        out.error = error;
        return PngFastPath::Refused;
    };
    std::uint8_t signature[kPngSignature.size()];
    if (size < kPngSignature.size() || !readSource(source, 0, signature) ||
        std::memcmp(signature, kPngSignature.data(), kPngSignature.size()) != 0)
        return PngFastPath::NotTaken;

    // The header, read as libpng reads it: a chunk header, then the data and
    // the CRC; the file ending on the way is its Truncated, a critical chunk
    // with a wrong CRC its Corrupt.
    std::uint64_t at = kPngSignature.size();
    std::uint8_t header[8 + 13 + 4];
    if (size - at < 8) return refuse(PictureError::Truncated);
    if (!readSource(source, at, std::span(header, 8))) return PngFastPath::NotTaken;
    const ChunkHeader ihdr = readChunkHeader(header);
    if (!ihdr.wellFormed || ihdr.name != kIHDR || ihdr.length != 13) return PngFastPath::NotTaken;
    if (size - at < 8 + 13 + 4) return refuse(PictureError::Truncated);
    if (!readSource(source, at, header)) return PngFastPath::NotTaken;
    if (!crcMatches(header, 13)) return refuse(PictureError::Corrupt);
    const std::uint8_t* h = header + 8;
    const std::uint32_t width = getU32be(h), height = getU32be(h + 4);
    const int bitDepth = h[8], colourType = h[9];
    if (width == 0 || width > kLibpngMaxSide || height == 0 || height > kLibpngMaxSide || bitDepth != 8 ||
        (colourType != 2 && colourType != 6) || h[10] != 0 || h[11] != 0 || h[12] != 0)
        return PngFastPath::NotTaken;
    const int channels = colourType == 6 ? 4 : 3;
    at += 8 + 13 + 4;

    // Ancillary chunks up to the image data: libpng keeps what they say but
    // changes no pixel for them, since no transformation is asked for that
    // uses them (gamma, colour space, background, significant bits), and
    // drops one with a wrong CRC with a warning only. They are passed over
    // unread. tRNS does change the pixels, and critical chunks (PLTE, IEND,
    // unknown ones) have rules of their own: those files go to libpng.
    ChunkHeader chunk;
    for (;;) {
        if (size - at < 8) return refuse(PictureError::Truncated);
        if (!readSource(source, at, std::span(header, 8))) return PngFastPath::NotTaken;
        chunk = readChunkHeader(header);
        if (!chunk.wellFormed) return PngFastPath::NotTaken;
        if (chunk.name == kIDAT) break;
        if (chunk.length > kLibpngMaxChunk || chunk.critical || chunk.name == kTRNS)
            return PngFastPath::NotTaken;
        if (size - at - 8 < std::uint64_t{chunk.length} + 4) return refuse(PictureError::Truncated);
        at += 8 + std::uint64_t{chunk.length} + 4;
    }

    // libpng checks the size once it has read the first IDAT chunk's header.
    const std::uint64_t idatLimit = libpngIdatLimit(width, height, channels);
    if (chunk.length > idatLimit) return PngFastPath::NotTaken;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.error = checkPictureSize(width, height, required);
    if (out.error != PictureError::None) return refuse(out.error);

    // The image data: consecutive complete IDAT chunks with right CRCs. A
    // damaged or missing part goes to libpng, which reports it as it finds it.
    // What the picture can need is bounded by the worst compression of its
    // rows; image data beyond that (which no encoder writes) go to libpng too,
    // which reads them a piece at a time.
    const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
    const std::size_t filteredBytes = (rowBytes + 1) * height;
    const std::uint64_t mostImageData = filteredBytes + filteredBytes / 8 + 64 * 1024;
    struct Piece {
        std::uint64_t at;  // of the chunk
        std::size_t length;
    };
    std::vector<Piece> pieces;
    std::uint64_t total = 0;
    while (size - at >= 8) {
        if (!readSource(source, at, std::span(header, 8))) return PngFastPath::NotTaken;
        chunk = readChunkHeader(header);
        if (!chunk.wellFormed || chunk.name != kIDAT) break;
        if (chunk.length > idatLimit || size - at - 8 < std::uint64_t{chunk.length} + 4) return PngFastPath::NotTaken;
        if (chunk.length > 0) pieces.push_back({at, chunk.length});
        total += chunk.length;
        if (total > mostImageData) return PngFastPath::NotTaken;
        at += 8 + std::uint64_t{chunk.length} + 4;
    }

    // One zlib stream: a single chunk of a file in memory is inflated where
    // it lies; otherwise the chunks' data are read (or copied) one after the
    // other into the thread's read buffer, each chunk's CRC checked on the way.
    ReadBuffer joinedBuffer;
    std::uint8_t* joined = nullptr;
    const std::uint8_t* stream = nullptr;
    const std::uint8_t* inPlace =
        pieces.size() == 1 ? viewSource(source, pieces[0].at, 8 + pieces[0].length + 4) : nullptr;
    if (inPlace != nullptr) {
        if (!crcMatches(inPlace, static_cast<std::uint32_t>(pieces[0].length))) return PngFastPath::NotTaken;
        stream = inPlace + 8;
    } else if (!pieces.empty()) {
        joined = joinedBuffer.take(static_cast<std::size_t>(total));
        if (joined == nullptr) return PngFastPath::NotTaken;
        std::size_t filled = 0;
        for (const Piece& p : pieces) {
            std::uint8_t* data = joined + filled;
            std::uint8_t crc[4];
            if (!readSource(source, p.at + 8, std::span(data, p.length)) ||
                !readSource(source, p.at + 8 + p.length, crc))
                return PngFastPath::NotTaken;
            if (libdeflate_crc32(libdeflate_crc32(0, "IDAT", 4), data, p.length) != getU32be(crc))
                return PngFastPath::NotTaken;
            filled += p.length;
        }
        stream = joined;
    }
    if (total < 2 + 4) return PngFastPath::NotTaken;
    // libpng's (and zlib's) reading of the stream's header: a window zlib may
    // refuse a distance for is taken only when the picture fits in it.
    const int cmf = stream[0], flg = stream[1];
    const int windowBits = (cmf >> 4) + 8;
    if ((cmf & 0x0F) != 8 || windowBits > 15 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
        return PngFastPath::NotTaken;
    if (windowBits < 15 && filteredBytes > (std::size_t{1} << windowBits)) return PngFastPath::NotTaken;

    // The rows are inflated into the Picture's own memory, a byte a row
    // longer (and a few bytes for the last pixel's four-byte read), and
    // unfiltered there.
    if (cancelRequested(source)) return refuse(PictureError::Cancelled);
    Picture picture = newPicture(source, out.width, out.height, channels * 8, std::size_t{height} + 4);
    if (picture.empty()) return refuse(PictureError::OutOfMemory);
    std::uint8_t* const filtered = picture.pixels.get();
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return PngFastPath::NotTaken;
    std::size_t consumed = 0, produced = 0;
    const std::size_t streamBytes = static_cast<std::size_t>(total);
    if (libdeflate_deflate_decompress_ex(inflater.get(), stream + 2, streamBytes - 2, filtered, filteredBytes,
                                         &consumed, &produced) != LIBDEFLATE_SUCCESS ||
        produced != filteredBytes || streamBytes - 2 - consumed < 4)
        return PngFastPath::NotTaken;
    if (libdeflate_adler32(1, filtered, filteredBytes) != getU32be(stream + 2 + consumed))
        return PngFastPath::NotTaken;
    if (cancelRequested(source)) return refuse(PictureError::Cancelled);

    // The data are whole and sound, so libpng reaches a row with an unknown
    // filter type too, and stops there.
    const bool unfiltered = channels == 4 ? unfilterInPlace<4>(filtered, width, height)
                                          : unfilterInPlace<3>(filtered, width, height);
    if (!unfiltered) return refuse(PictureError::Corrupt);
    out.picture = std::move(picture);
    return PngFastPath::Taken;
}

bool crcMatches(const std::uint8_t* chunk, std::uint32_t length) {
    return libdeflate_crc32(0, chunk + 4, std::size_t{length} + 4) == getU32be(chunk + 8 + length);
}

bool crcMatchesAt(const PictureSource& source, std::uint64_t at, std::uint32_t length) {
    if (const std::uint8_t* chunk = viewSource(source, at, 8 + std::size_t{length} + 4))
        return crcMatches(chunk, length);
    std::uint8_t piece[16 * 1024];
    std::uint32_t crc = 0;
    std::uint64_t from = at + 4;
    for (std::uint64_t left = 4 + std::uint64_t{length}; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof piece));
        if (!readSource(source, from, std::span(piece, n))) return false;
        crc = libdeflate_crc32(crc, piece, n);
        from += n;
        left -= n;
    }
    std::uint8_t stored[4];
    return readSource(source, from, stored) && crc == getU32be(stored);
}

}  // namespace pivora::detail
