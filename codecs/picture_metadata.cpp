// What a JPEG or PNG says besides its pixels: the camera's orientation and
// the colour profile. The markers and chunks are walked with every length
// checked against the bytes there are; anything that does not add up ends
// the walk with what was found so far, since the pixels' own reader decides
// whether the file is sound.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "codecs/source_decoders.h"

namespace pivora::detail {
namespace {

std::uint16_t u16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t u32(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
                     : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view mark) {
    return bytes.size() >= mark.size() && std::memcmp(bytes.data(), mark.data(), mark.size()) == 0;
}

// Inflates a zlib stream into at most `limit` bytes; empty when it is
// damaged, cut short or larger.
std::vector<std::uint8_t> inflated(std::span<const std::uint8_t> data, std::size_t limit) {
    std::vector<std::uint8_t> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 0xFFFFFFFFu));
    std::uint8_t piece[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        status = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = sizeof piece - z.avail_out;
        if (out.size() + made > limit) {
            status = Z_MEM_ERROR;
            break;
        }
        out.insert(out.end(), piece, piece + made);
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // cut short
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) return {};
    return out;
}

}  // namespace

int exifOrientation(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 8) return 1;
    bool bigEndian;
    if (startsWith(tiff, std::string_view("II*\0", 4))) bigEndian = false;
    else if (startsWith(tiff, std::string_view("MM\0*", 4))) bigEndian = true;
    else return 1;
    const std::uint32_t directory = u32(tiff.data() + 4, bigEndian);
    if (directory > tiff.size() - 2) return 1;
    const std::uint16_t entries = u16(tiff.data() + directory, bigEndian);
    const std::size_t first = std::size_t{directory} + 2;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = first + i * 12;
        if (at + 12 > tiff.size()) return 1;
        const std::uint8_t* entry = tiff.data() + at;
        if (u16(entry, bigEndian) != 0x0112) continue;
        // A SHORT (type 3), one of it, held in the entry itself.
        if (u16(entry + 2, bigEndian) != 3 || u32(entry + 4, bigEndian) != 1) return 1;
        const int value = u16(entry + 8, bigEndian);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

SourceExtras readJpegExtras(std::span<const std::uint8_t> bytes) {
    SourceExtras extras;
    std::map<int, std::span<const std::uint8_t>> iccChunks;  // by their numbers, from 1
    int iccCount = 0;
    bool iccConsistent = true;
    std::size_t at = 2;  // after SOI
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) break;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // the first scan, or the end: nothing more before the pixels
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            at += 2;
            continue;
        }
        const std::size_t length = u16(bytes.data() + at + 2, true);
        if (length < 2 || at + 2 + length > bytes.size()) break;
        const std::span<const std::uint8_t> body = bytes.subspan(at + 4, length - 2);
        if (marker == 0xE1 && startsWith(body, std::string_view("Exif\0\0", 6)) && extras.orientation == 1) {
            extras.orientation = exifOrientation(body.subspan(6));
        } else if (marker == 0xE2 && startsWith(body, std::string_view("ICC_PROFILE\0", 12)) && body.size() >= 14) {
            const int number = body[12], count = body[13];
            if (number == 0 || number > count || (iccCount != 0 && count != iccCount) || iccChunks.count(number) != 0)
                iccConsistent = false;
            iccCount = count;
            iccChunks[number] = body.subspan(14);
        }
        at += 2 + length;
    }
    if (iccConsistent && iccCount > 0 && static_cast<int>(iccChunks.size()) == iccCount) {
        std::size_t total = 0;
        for (const auto& [number, chunk] : iccChunks) total += chunk.size();
        if (total <= kMaxIccBytes) {
            for (const auto& [number, chunk] : iccChunks) extras.colour.icc.insert(extras.colour.icc.end(), chunk.begin(), chunk.end());
        }
    }
    return extras;
}

SourceExtras readPngExtras(std::span<const std::uint8_t> bytes) {
    SourceExtras extras;
    std::size_t at = 8;  // after the signature
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = u32(bytes.data() + at, true);
        const std::span<const std::uint8_t> type = bytes.subspan(at + 4, 4);
        if (length > bytes.size() - at - 12) break;
        if (startsWith(type, "IDAT") || startsWith(type, "IEND")) break;  // a profile comes before the image data
        if (startsWith(type, "iCCP")) {
            const std::span<const std::uint8_t> body = bytes.subspan(at + 8, length);
            // A name of 1 to 79 bytes, a zero, the compression method (0: zlib), the profile.
            const auto zero = std::find(body.begin(), body.begin() + std::min<std::size_t>(body.size(), 80), 0);
            const std::size_t nameLength = static_cast<std::size_t>(zero - body.begin());
            if (nameLength >= 1 && nameLength + 2 <= body.size() && body[nameLength + 1] == 0)
                extras.colour.icc = inflated(body.subspan(nameLength + 2), kMaxIccBytes);
            break;
        }
        at += 12 + std::size_t{length};
    }
    return extras;
}

}  // namespace pivora::detail
