// The fast PNG path: plain 8-bit RGB and RGBA pictures, the image data
// inflated in one call by libdeflate and unfiltered straight into the
// Picture's rows. It answers only where its answer is certainly libpng's:
// a picture libpng would decode to the same bytes, or an error libpng would
// report at the same point of the file. Everything else, damaged image data
// included, goes to libpng, whose answer to those depends on how it happens
// to read the file (a damaged checksum found after the last row is only a
// warning to it, for example).
#include <libdeflate.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/picture_decoders.h"

namespace pivora::detail {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// libpng's limits as Debian builds it (pnglibconf.h): larger pictures and
// ancillary chunks are its own errors, left to it.
constexpr std::uint32_t kLibpngMaxSide = 1000000;
constexpr std::uint32_t kLibpngMaxChunk = 8000000;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

constexpr std::uint32_t chunkName(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}
constexpr std::uint32_t kIHDR = chunkName("IHDR");
constexpr std::uint32_t kIDAT = chunkName("IDAT");
constexpr std::uint32_t kTRNS = chunkName("tRNS");

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool isChunkNameLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct ChunkHeader {
    std::uint32_t length = 0;
    std::uint32_t name = 0;
    bool wellFormed = false;  // a length libpng reads and a name of four letters
};

ChunkHeader readChunkHeader(const std::uint8_t* p) {
    ChunkHeader h;
    h.length = be32(p);
    h.name = be32(p + 4);
    h.wellFormed = h.length <= kMaxChunkLength && isChunkNameLetter(p[4]) && isChunkNameLetter(p[5]) &&
                   isChunkNameLetter(p[6]) && isChunkNameLetter(p[7]);
    return h;
}

bool crcMatches(const std::uint8_t* chunk, std::uint32_t length) {
    return libdeflate_crc32(0, chunk + 4, std::size_t{length} + 4) == be32(chunk + 8 + length);
}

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

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Reconstructs one row of BPP-byte pixels (PNG order red, green, blue[,
// alpha]) into `out` in the Picture's order (blue, green, red[, alpha]);
// `prior` is the row above in the Picture's order, null for the first row.
template <int BPP>
bool unfilterRow(std::uint8_t filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior,
                 std::size_t width) {
    // Channel c of the file lands at place kPlace[c] of the picture's pixel.
    constexpr int kPlace[4] = {2, 1, 0, 3};
    const std::size_t n = width * BPP;
    if (filter > 4) return false;
    if (!prior) {
        // The row above is all zeros: Up is None, Average halves the left
        // neighbour only, Paeth takes the left neighbour.
        if (filter == 2) filter = 0;
        else if (filter == 4) filter = 1;
    }
    switch (filter) {
    case 0:
        for (std::size_t i = 0; i < n; i += BPP)
            for (int c = 0; c < BPP; ++c) out[i + kPlace[c]] = in[i + c];
        return true;
    case 1:
        for (int c = 0; c < BPP; ++c) out[kPlace[c]] = in[c];
        for (std::size_t i = BPP; i < n; i += BPP)
            for (int c = 0; c < BPP; ++c)
                out[i + kPlace[c]] = static_cast<std::uint8_t>(in[i + c] + out[i - BPP + kPlace[c]]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; i += BPP)
            for (int c = 0; c < BPP; ++c)
                out[i + kPlace[c]] = static_cast<std::uint8_t>(in[i + c] + prior[i + kPlace[c]]);
        return true;
    case 3:
        if (!prior) {
            for (int c = 0; c < BPP; ++c) out[kPlace[c]] = in[c];
            for (std::size_t i = BPP; i < n; i += BPP)
                for (int c = 0; c < BPP; ++c)
                    out[i + kPlace[c]] = static_cast<std::uint8_t>(in[i + c] + (out[i - BPP + kPlace[c]] >> 1));
            return true;
        }
        for (int c = 0; c < BPP; ++c) out[kPlace[c]] = static_cast<std::uint8_t>(in[c] + (prior[kPlace[c]] >> 1));
        for (std::size_t i = BPP; i < n; i += BPP)
            for (int c = 0; c < BPP; ++c) {
                const int p = kPlace[c];
                out[i + p] = static_cast<std::uint8_t>(in[i + c] + ((out[i - BPP + p] + prior[i + p]) >> 1));
            }
        return true;
    default:  // 4, Paeth, with a row above
        for (int c = 0; c < BPP; ++c) out[kPlace[c]] = static_cast<std::uint8_t>(in[c] + prior[kPlace[c]]);
        for (std::size_t i = BPP; i < n; i += BPP)
            for (int c = 0; c < BPP; ++c) {
                const int p = kPlace[c];
                out[i + p] =
                    static_cast<std::uint8_t>(in[i + c] + paeth(out[i - BPP + p], prior[i + p], prior[i - BPP + p]));
            }
        return true;
    }
}

template <int BPP>
bool unfilterPicture(const std::uint8_t* filtered, Picture& picture) {
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t rowBytes = width * BPP;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = filtered + (rowBytes + 1) * static_cast<std::size_t>(y);
        if (!unfilterRow<BPP>(in[0], in + 1, picture.row(y), y ? picture.row(y - 1) : nullptr, width)) return false;
    }
    return true;
}

}  // namespace

PngFastPath decodePngFastPath(std::span<const std::uint8_t> bytes, const std::optional<PictureSize>& required,
                              DecodedPicture& out) {
    const std::uint8_t* const file = bytes.data();
    const std::size_t size = bytes.size();
    out.format = PictureFormat::Png;
    auto refuse = [&](PictureError error) {
        out.picture = Picture{};
        out.error = error;
        return PngFastPath::Refused;
    };
    if (size < kSignature.size() || std::memcmp(file, kSignature.data(), kSignature.size()) != 0)
        return PngFastPath::NotTaken;

    // The header, read as libpng reads it: a chunk header, then the data and
    // the CRC; the file ending on the way is its Truncated, a critical chunk
    // with a wrong CRC its Corrupt.
    std::size_t at = kSignature.size();
    if (size - at < 8) return refuse(PictureError::Truncated);
    const ChunkHeader ihdr = readChunkHeader(file + at);
    if (!ihdr.wellFormed || ihdr.name != kIHDR || ihdr.length != 13) return PngFastPath::NotTaken;
    if (size - at < 8 + 13 + 4) return refuse(PictureError::Truncated);
    if (!crcMatches(file + at, 13)) return refuse(PictureError::Corrupt);
    const std::uint8_t* h = file + at + 8;
    const std::uint32_t width = be32(h), height = be32(h + 4);
    const int bitDepth = h[8], colourType = h[9];
    if (width == 0 || width > kLibpngMaxSide || height == 0 || height > kLibpngMaxSide || bitDepth != 8 ||
        (colourType != 2 && colourType != 6) || h[10] != 0 || h[11] != 0 || h[12] != 0)
        return PngFastPath::NotTaken;
    const int channels = colourType == 6 ? 4 : 3;
    at += 8 + 13 + 4;

    // Ancillary chunks up to the image data: libpng keeps what they say but
    // changes no pixel for them, since no transformation is asked for that
    // uses them (gamma, colour space, background, significant bits), and
    // drops one with a wrong CRC with a warning only. tRNS does change the
    // pixels, and critical chunks (PLTE, IEND, unknown ones) have rules of
    // their own: those files go to libpng.
    ChunkHeader chunk;
    for (;;) {
        if (size - at < 8) return refuse(PictureError::Truncated);
        chunk = readChunkHeader(file + at);
        if (!chunk.wellFormed) return PngFastPath::NotTaken;
        if (chunk.name == kIDAT) break;
        if (chunk.length > kLibpngMaxChunk || (file[at + 4] & 0x20) == 0 || chunk.name == kTRNS)
            return PngFastPath::NotTaken;
        if (size - at - 8 < std::size_t{chunk.length} + 4) return refuse(PictureError::Truncated);
        at += 8 + std::size_t{chunk.length} + 4;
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
    struct Piece {
        const std::uint8_t* data;
        std::size_t length;
    };
    std::vector<Piece> pieces;
    std::size_t total = 0;
    while (size - at >= 8) {
        chunk = readChunkHeader(file + at);
        if (!chunk.wellFormed || chunk.name != kIDAT) break;
        if (chunk.length > idatLimit || size - at - 8 < std::size_t{chunk.length} + 4) return PngFastPath::NotTaken;
        if (!crcMatches(file + at, chunk.length)) return PngFastPath::NotTaken;
        if (chunk.length > 0) pieces.push_back({file + at + 8, chunk.length});
        total += chunk.length;
        at += 8 + std::size_t{chunk.length} + 4;
    }

    // One zlib stream with libpng's (and zlib's) reading of its header: a
    // window zlib may refuse a distance for is taken only when the picture
    // fits in it.
    const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
    const std::size_t filteredBytes = (rowBytes + 1) * height;
    std::unique_ptr<std::uint8_t[]> joined;
    const std::uint8_t* stream = nullptr;
    if (pieces.size() == 1) {
        stream = pieces[0].data;
    } else if (!pieces.empty()) {
        joined.reset(new (std::nothrow) std::uint8_t[total]);
        if (!joined) return PngFastPath::NotTaken;
        std::size_t filled = 0;
        for (const Piece& p : pieces) {
            std::memcpy(joined.get() + filled, p.data, p.length);
            filled += p.length;
        }
        stream = joined.get();
    }
    if (total < 2 + 4) return PngFastPath::NotTaken;
    const int cmf = stream[0], flg = stream[1];
    const int windowBits = (cmf >> 4) + 8;
    if ((cmf & 0x0F) != 8 || windowBits > 15 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
        return PngFastPath::NotTaken;
    if (windowBits < 15 && filteredBytes > (std::size_t{1} << windowBits)) return PngFastPath::NotTaken;

    std::unique_ptr<std::uint8_t[]> filtered(new (std::nothrow) std::uint8_t[filteredBytes]);
    if (!filtered) return PngFastPath::NotTaken;
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return PngFastPath::NotTaken;
    std::size_t consumed = 0, produced = 0;
    if (libdeflate_deflate_decompress_ex(inflater.get(), stream + 2, total - 2, filtered.get(), filteredBytes,
                                         &consumed, &produced) != LIBDEFLATE_SUCCESS ||
        produced != filteredBytes || total - 2 - consumed < 4)
        return PngFastPath::NotTaken;
    if (libdeflate_adler32(1, filtered.get(), filteredBytes) != be32(stream + 2 + consumed))
        return PngFastPath::NotTaken;
    joined.reset();

    out.picture = allocatePicture(out.width, out.height, channels * 8);
    if (out.picture.empty()) return refuse(PictureError::OutOfMemory);
    // The data are whole and sound, so libpng reaches a row with an unknown
    // filter type too, and stops there.
    const bool unfiltered = channels == 4 ? unfilterPicture<4>(filtered.get(), out.picture)
                                          : unfilterPicture<3>(filtered.get(), out.picture);
    if (!unfiltered) return refuse(PictureError::Corrupt);
    return PngFastPath::Taken;
}

}  // namespace pivora::detail
