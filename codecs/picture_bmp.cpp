// BMP decoding: the header is read and checked here (size, kind, whether the
// pixel data fit in the file); plain 24- and 32-bit pixel data are then
// copied row by row into the picture (from a file, a piece of rows at a time
// through a buffer kept from picture to picture), every other kind is decoded
// by stb_image.
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "codecs/picture_decoders.h"

namespace pivora::detail {
namespace {

constexpr std::size_t kFileHeaderSize = 14;

std::uint32_t u16At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
    return u16At(b, at) | (u16At(b, at + 2) << 16);
}
std::int32_t i32At(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::int32_t>(u32At(b, at)); }

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

struct BmpHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows, whichever way they are stored
    std::uint32_t bitsPerPixel = 0;
    bool hasAlpha = false;
};

// Reads the header into `header`, or names what is wrong with it. `bytes`
// holds the file's first min(fileSize, kBmpHeadBytes) bytes at least.
PictureError readBmpHeader(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                           const std::optional<Size>& required, BmpHeader& header, DecodedPicture& out) {
    if (fileSize < kFileHeaderSize + 4) return PictureError::Truncated;
    const std::uint32_t pixelOffset = u32At(bytes, 10);
    const std::uint32_t infoSize = u32At(bytes, 14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        return PictureError::Unsupported;
    if (fileSize < kFileHeaderSize + infoSize) return PictureError::Truncated;

    std::uint32_t planes = 0, compression = kRgb;
    if (infoSize == 12) {
        header.width = u16At(bytes, 18);
        header.height = u16At(bytes, 20);
        planes = u16At(bytes, 22);
        header.bitsPerPixel = u16At(bytes, 24);
    } else {
        header.width = i32At(bytes, 18);
        header.height = i32At(bytes, 22);  // negative: stored from the top
        planes = u16At(bytes, 26);
        header.bitsPerPixel = u16At(bytes, 28);
        compression = u32At(bytes, 30);
    }
    if (header.height < 0) header.height = -header.height;
    if (planes != 1 || header.width <= 0 || header.height <= 0 || header.height > INT32_MAX) return PictureError::Corrupt;
    out.width = static_cast<int>(header.width);
    out.height = static_cast<int>(header.height);
    if (const PictureError e = checkPictureSize(header.width, header.height, required); e != PictureError::None)
        return e;

    switch (header.bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return PictureError::Corrupt;
    }
    if (compression == kRle8 || compression == kRle4 || compression > kBitFields) return PictureError::Unsupported;
    if (compression == kBitFields && header.bitsPerPixel != 16 && header.bitsPerPixel != 32) return PictureError::Corrupt;

    // A 40-byte header keeps its three bit masks after itself.
    const std::size_t masksAfter = infoSize == 40 && compression == kBitFields ? 12 : 0;
    if (pixelOffset < kFileHeaderSize + infoSize + masksAfter) return PictureError::Corrupt;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(header.width) * header.bitsPerPixel + 31) / 32 * 4;
    if (pixelOffset + rowBytes * static_cast<std::uint64_t>(header.height) > fileSize) return PictureError::Truncated;

    // Only the bit-field headers that carry an alpha mask promise an alpha
    // channel; the fourth byte of a plain 32-bit BMP is padding.
    header.hasAlpha = (infoSize == 108 || infoSize == 124) && compression == kBitFields && u32At(bytes, 66) != 0;
    return PictureError::None;
}

// The header checks both ways share; false when `out` holds their refusal.
bool headerPasses(std::span<const std::uint8_t> bytes, std::uint64_t fileSize, const std::optional<Size>& required,
                  BmpHeader& header, DecodedPicture& out) {
    out.format = PictureFormat::Bmp;
    out.error = readBmpHeader(bytes, fileSize, required, header, out);
    if (out.error != PictureError::None) return false;
    if (fileSize > static_cast<std::uint64_t>(INT32_MAX)) {
        out.error = PictureError::TooLarge;
        return false;
    }
    return true;
}

// stb_image's limit on either side; it refuses wider or taller pictures.
constexpr std::int64_t kStbMaxSide = std::int64_t{1} << 24;

// How the pixel data of a plain 24- or 32-bit file become the picture's.
enum class RowCopy { None, Bgr, BgrxToBgr, Bgra };

// The copy that gives exactly stb_image's picture (after the blue-first
// turn), or None where stb_image does anything else with the file. stb_image
// takes the pixel data only where its header reading ended: after the 12-,
// 40-, 56-, 108- or 124-byte header, plus three masks that a 40- or 56-byte
// header with bit fields is followed by. It reads 24-bit pixels as blue,
// green, red whatever the masks say. A 32-bit pixel is blue, green, red and a
// fourth byte where the masks are the plain ones: without bit fields (the
// 40-, 56-, 108- and 124-byte headers; stb_image has no masks for a 32-bit
// file of 12 bytes), or with the masks 0xFF0000, 0xFF00, 0xFF and an alpha
// mask that is 0 or, in the 108- and 124-byte headers, 0xFF000000. The
// fourth byte is alpha, kept as it is, only with that alpha mask (as
// readBmpHeader decides); it is dropped otherwise.
RowCopy rowCopyOf(std::span<const std::uint8_t> bytes, std::uint64_t fileSize, const BmpHeader& header) {
    if (header.width > kStbMaxSide || header.height > kStbMaxSide) return RowCopy::None;
    const std::uint32_t infoSize = u32At(bytes, 14);
    const std::uint32_t compression = infoSize == 12 ? kRgb : u32At(bytes, 30);
    // stb_image reads the masks of a 56-byte header after it, not inside.
    const std::size_t masksAt = infoSize == 40 || infoSize == 56 ? kFileHeaderSize + infoSize : 54;
    const std::size_t masksAfter = (infoSize == 40 || infoSize == 56) && compression == kBitFields ? 12 : 0;
    if (u32At(bytes, 10) != kFileHeaderSize + infoSize + masksAfter) return RowCopy::None;
    if (header.bitsPerPixel == 24) return compression == kRgb ? RowCopy::Bgr : RowCopy::None;
    if (header.bitsPerPixel != 32 || infoSize == 12) return RowCopy::None;
    if (compression == kRgb) return RowCopy::BgrxToBgr;
    if (compression != kBitFields || kFileHeaderSize + infoSize + masksAfter > fileSize) return RowCopy::None;
    if (u32At(bytes, masksAt) != 0x00FF0000 || u32At(bytes, masksAt + 4) != 0x0000FF00 ||
        u32At(bytes, masksAt + 8) != 0x000000FF)
        return RowCopy::None;
    const std::uint32_t alphaMask = infoSize == 108 || infoSize == 124 ? u32At(bytes, 66) : 0;
    if (alphaMask == 0) return RowCopy::BgrxToBgr;
    return alphaMask == 0xFF000000 && header.hasAlpha ? RowCopy::Bgra : RowCopy::None;
}

// stb_image reads the palette entries that lie between the header and the
// pixel data (3 bytes each after a 12-byte header, counted from 24 bytes in
// as it counts them, else 4) into a table of 256 and leaves the rest of the
// table unset: a pixel whose index lies past them would be whatever that
// memory held. Such an index is damage.
bool anIndexIsPastThePalette(std::span<const std::uint8_t> bytes, const BmpHeader& header) {
    if (header.bitsPerPixel > 8) return false;
    const std::int64_t pixelOffset = u32At(bytes, 10);
    const std::int64_t infoSize = u32At(bytes, 14);
    const std::int64_t entries = infoSize == 12 ? (pixelOffset - kFileHeaderSize - 24) / 3
                                                : (pixelOffset - kFileHeaderSize - infoSize) >> 2;
    if (entries <= 0 || entries > 256) return false;  // stb_image refuses those itself
    const unsigned bits = header.bitsPerPixel;
    const std::size_t rowBytes = (static_cast<std::size_t>(header.width) * bits + 31) / 32 * 4;
    for (std::int64_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = bytes.data() + pixelOffset + static_cast<std::size_t>(y) * rowBytes;
        for (std::int64_t x = 0; x < header.width; ++x) {
            const std::size_t bit = static_cast<std::size_t>(x) * bits;
            const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= entries) return true;
        }
    }
    return false;
}

// File rows `first`.. `first + count - 1` (counted as they are stored) into
// their picture rows.
void copyRows(const std::uint8_t* from, std::size_t fileRowBytes, std::size_t first, std::size_t count, bool topDown,
              RowCopy copy, Picture& picture) {
    const std::size_t height = static_cast<std::size_t>(picture.height);
    for (std::size_t r = first; r < first + count; ++r, from += fileRowBytes) {
        std::uint8_t* to = picture.row(static_cast<int>(topDown ? r : height - 1 - r));
        if (copy == RowCopy::BgrxToBgr) {
            const std::uint8_t* pixel = from;
            for (int x = 0; x < picture.width; ++x, pixel += 4, to += 3) std::memcpy(to, pixel, 3);
        } else {
            std::memcpy(to, from, picture.stride());
        }
    }
}

// The pixel data of a file not in memory are read this much at a time.
constexpr std::size_t kRowPieceBytes = std::size_t{1} << 20;

// The row copy, with `head` the file's first bytes (see readBmpHeader) and
// the pixel data read from `source`, which ends at `size` for this picture.
BmpFastPath decodeRows(std::span<const std::uint8_t> head, std::uint64_t size, const PictureSource& source,
                       const std::optional<Size>& required, DecodedPicture& out) {
    BmpHeader header;
    if (!headerPasses(head, size, required, header, out)) return BmpFastPath::Refused;
    const RowCopy copy = rowCopyOf(head, size, header);
    if (copy == RowCopy::None) return BmpFastPath::NotTaken;

    out.picture = newPicture(source, out.width, out.height, copy == RowCopy::Bgra ? 32 : 24);
    if (out.picture.empty()) {
        out.error = PictureError::OutOfMemory;
        return BmpFastPath::Refused;
    }
    const std::size_t height = static_cast<std::size_t>(out.height);
    const std::size_t fileRowBytes = (static_cast<std::size_t>(out.width) * header.bitsPerPixel + 31) / 32 * 4;
    const bool topDown = u32At(head, 14) != 12 && i32At(head, 22) < 0;
    const std::uint64_t pixelOffset = u32At(head, 10);
    if (const std::uint8_t* pixelData = viewSource(source, pixelOffset, fileRowBytes * height)) {
        copyRows(pixelData, fileRowBytes, 0, height, topDown, copy, out.picture);
        return BmpFastPath::Taken;
    }
    const std::size_t pieceRows = std::clamp<std::size_t>(kRowPieceBytes / fileRowBytes, 1, height);
    ReadBuffer buffer;
    std::uint8_t* piece = buffer.take(pieceRows * fileRowBytes);
    for (std::size_t first = 0; piece != nullptr && first < height; first += pieceRows) {
        const std::size_t rows = std::min(pieceRows, height - first);
        if (!readSource(source, pixelOffset + first * fileRowBytes, std::span(piece, rows * fileRowBytes))) {
            out.picture = Picture{};
            out.error = PictureError::Unreadable;
            return BmpFastPath::Refused;
        }
        copyRows(piece, fileRowBytes, first, rows, topDown, copy, out.picture);
    }
    if (piece == nullptr) {
        out.picture = Picture{};
        out.error = PictureError::OutOfMemory;
        return BmpFastPath::Refused;
    }
    return BmpFastPath::Taken;
}

}  // namespace

BmpFastPath decodeBmpFastPath(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                              DecodedPicture& out) {
    return decodeRows(bytes, bytes.size(), memorySource(bytes), required, out);
}

// Follows readBmpHeader: where the header reaches its check of the pixel data
// against the file's size, the sizes it names are sound, and the picture ends
// where the pixel data do; every earlier answer comes from the header alone.
std::uint64_t bmpBytesNeeded(std::span<const std::uint8_t> head) {
    if (head.size() < kFileHeaderSize + 16) return kBmpHeadBytes;
    const bool core = u32At(head, 14) == 12;
    const std::uint64_t pixelOffset = u32At(head, 10);
    const std::int64_t width = core ? std::int64_t{u16At(head, 18)} : std::int64_t{i32At(head, 18)};
    std::int64_t height = core ? std::int64_t{u16At(head, 20)} : std::int64_t{i32At(head, 22)};
    const std::uint32_t bitsPerPixel = core ? u16At(head, 24) : u16At(head, 28);
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || bitsPerPixel > 32 || width * height > kMaxPicturePixels) return kBmpHeadBytes;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    return std::max<std::uint64_t>(kBmpHeadBytes, pixelOffset + rowBytes * static_cast<std::uint64_t>(height));
}

void decodeBmp(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
               DecodedPicture& out) {
    if (decodeBmpFastPath(bytes, required, out) != BmpFastPath::NotTaken) return;
    out = DecodedPicture{};
    decodeBmpWithStb(bytes, required, out);
}

void decodeBmp(const PictureSource& source, std::uint64_t size, const std::optional<Size>& required,
               DecodedPicture& out) {
    if (const std::uint8_t* bytes = viewSource(source, 0, static_cast<std::size_t>(size))) {
        decodeBmp(std::span(bytes, static_cast<std::size_t>(size)), required, out);
        return;
    }
    std::array<std::uint8_t, kBmpHeadBytes> head{};
    const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
    if (!readSource(source, 0, std::span(head.data(), headSize))) {
        out.error = PictureError::Unreadable;
        return;
    }
    if (decodeRows(std::span(head.data(), headSize), size, source, required, out) != BmpFastPath::NotTaken) return;
    out = DecodedPicture{};
    // Every other kind goes to stb_image whole. Not zero-filled first: every
    // byte is read into it.
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (!bytes) {
        out.error = PictureError::OutOfMemory;
        return;
    }
    if (!readSource(source, 0, std::span(bytes.get(), static_cast<std::size_t>(size)))) {
        out.error = PictureError::Unreadable;
        return;
    }
    decodeBmpWithStb(std::span<const std::uint8_t>(bytes.get(), static_cast<std::size_t>(size)), required, out);
}

void decodeBmpWithStb(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                      DecodedPicture& out) {
    BmpHeader header;
    if (!headerPasses(bytes, bytes.size(), required, header, out)) return;
    if (anIndexIsPastThePalette(bytes, header)) {
        out.error = PictureError::Corrupt;
        return;
    }

    const int components = header.hasAlpha ? 4 : 3;
    int width = 0, height = 0, sourceComponents = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                                            &sourceComponents, components);
    if (!pixels) {
        // stb_image keeps its reason per thread; "outofmem" is a failed allocation.
        const char* reason = stbi_failure_reason();
        out.error = reason != nullptr && std::strcmp(reason, "outofmem") == 0 ? PictureError::OutOfMemory
                                                                              : PictureError::Corrupt;
        return;
    }
    if (width != out.width || height != out.height) {
        stbi_image_free(pixels);
        out.error = PictureError::Corrupt;
        return;
    }
    out.picture = allocatePicture(width, height, components * 8);
    if (out.picture.empty()) {
        stbi_image_free(pixels);
        out.error = PictureError::OutOfMemory;
        return;
    }
    // stb_image gives red first; a Picture keeps blue first.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const stbi_uc* from = pixels;
    std::uint8_t* to = out.picture.pixels.get();
    for (std::size_t i = 0; i < count; ++i, from += components, to += components) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        if (components == 4) to[3] = from[3];
    }
    stbi_image_free(pixels);
}

}  // namespace pivora::detail
