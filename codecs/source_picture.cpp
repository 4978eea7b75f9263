// Pictures of any size and six formats, upright and in sRGB: the format by
// the first bytes, the pixels from its reader (BMP, PNG and JPEG from the
// same readers as every other picture), then the orientation and the colour
// profile the file states.
#include "codecs/source_picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/picture_decoders.h"
#include "codecs/source_decoders.h"
#include "platform/files.h"

namespace pivora {
namespace {

// The size check comes before the comparison, so bytes shorter than offset plus mark are simply no
// match and memcmp never reads past their end.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view mark) {
    return bytes.size() >= offset + mark.size() && std::memcmp(bytes.data() + offset, mark.data(), mark.size()) == 0;
}

// An ISO media file's type box: its major brand or one of its compatible
// brands names a HEIF picture (HEVC, AVIF or the plain image brands).
bool isHeif(std::span<const std::uint8_t> bytes) {
    // Twelve bytes are the least that hold the box size (0 to 3), "ftyp" (4 to 7) and the major
    // brand (8 to 11).
    if (!startsWith(bytes, 4, "ftyp") || bytes.size() < 12) return false;
    const std::uint32_t boxSize = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                                  std::uint32_t{bytes[2]} << 8 | bytes[3];
    constexpr std::string_view kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                            "mif1", "msf1", "avif", "avis"};
    const auto known = [&](std::size_t at) {
        return std::any_of(std::begin(kBrands), std::end(kBrands),
                           [&](std::string_view brand) { return startsWith(bytes, at, brand); });
    };
    if (known(8)) return true;
    // Bytes 12 to 15 hold the minor version, so the compatible brands start at 16: a box size of
    // 24 gives two, at 16 and 20. The search ends at the box's stated end, at the end of the bytes
    // or at 256, whichever comes first. With a box size below 20 the major brand alone decides.
    const std::size_t end = std::min<std::size_t>(std::min<std::size_t>(boxSize, bytes.size()), 256);
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        if (known(at)) return true;
    }
    return false;
}

SourceFormat sourceFormatOf(PictureFormat format) {
    switch (format) {
    case PictureFormat::Bmp: return SourceFormat::Bmp;
    case PictureFormat::Png: return SourceFormat::Png;
    case PictureFormat::Jpeg: return SourceFormat::Jpeg;
    case PictureFormat::Unknown: break;
    }
    return SourceFormat::Unknown;
}


// Drops the pixels but leaves the format and size as they are, so the result still tells what was
// read while the picture is empty, as it must be unless ok().
void cancelled(SourcePicture& out) {
    out.picture = Picture{};
    out.error = PictureError::Cancelled;
}

// Relaxed order is enough, because the flag is looked at by itself and no other data is read on
// the strength of it.
bool cancelRaised(const SourceOptions& options) {
    return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

// The pixels, with what the file says of their orientation and colours.
void decodePixels(std::span<const std::uint8_t> bytes, SourceFormat format, const SourceOptions& options,
                  SourcePicture& out, detail::SourceExtras& extras) {
    switch (format) {
    case SourceFormat::Webp: detail::decodeWebp(bytes, out, extras, options.cancel); return;
    case SourceFormat::Tiff: detail::decodeTiff(bytes, out, extras, options.cancel); return;
    case SourceFormat::Heif: detail::decodeHeif(bytes, out, extras, options.cancel); return;
    case SourceFormat::Unknown: out.error = PictureError::UnknownFormat; return;
    case SourceFormat::Bmp:
    case SourceFormat::Png:
    case SourceFormat::Jpeg: break;
    }
    // This decoder is not told the format found earlier; it reports its own, which replaces the
    // one in out.
    DecodedPicture decoded = decodePictureBytes(bytes, std::nullopt, options.cancel);
    out.format = sourceFormatOf(decoded.format);
    out.error = decoded.error;
    out.width = decoded.width;
    out.height = decoded.height;
    out.picture = std::move(decoded.picture);
    // Size and error are copied before this check, so a failed decoding still reports the size the
    // decoder gave. The extras are read only for a decoded picture; a BMP leaves them at their
    // defaults, orientation 1 and no profile.
    if (!out.ok()) return;
    if (format == SourceFormat::Jpeg) extras = detail::readJpegExtras(bytes);
    else if (format == SourceFormat::Png) extras = detail::readPngExtras(bytes);
}

}  // namespace

SourceFormat detectSourceFormat(std::span<const std::uint8_t> bytes) {
    if (const PictureFormat known = detectPictureFormat(bytes); known != PictureFormat::Unknown)
        return sourceFormatOf(known);
    // Bytes 4 to 7 are the RIFF length and are skipped. The second mark is needed because other
    // kinds of file, such as WAV, also begin with "RIFF".
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) return SourceFormat::Webp;
    // The explicit length 4 keeps the zero byte in the mark: without it "MM\0*" would end after
    // "MM" and match far too much. "II" is little-endian and "MM" big-endian; the marks with "+"
    // are BigTIFF.
    if (startsWith(bytes, 0, std::string_view("II*\0", 4)) || startsWith(bytes, 0, std::string_view("MM\0*", 4)) ||
        startsWith(bytes, 0, std::string_view("II+\0", 4)) || startsWith(bytes, 0, std::string_view("MM\0+", 4)))
        return SourceFormat::Tiff;
    if (isHeif(bytes)) return SourceFormat::Heif;
    return SourceFormat::Unknown;
}

std::string_view sourceFormatName(SourceFormat format) {
    switch (format) {
    case SourceFormat::Unknown: return "unknown";
    case SourceFormat::Bmp: return "BMP";
    case SourceFormat::Png: return "PNG";
    case SourceFormat::Jpeg: return "JPEG";
    case SourceFormat::Webp: return "WebP";
    case SourceFormat::Tiff: return "TIFF";
    case SourceFormat::Heif: return "HEIF";
    }
    return "unknown";
}

std::string_view sourcePictureErrorMessage(PictureError error) {
    switch (error) {
    case PictureError::UnknownFormat: return "not a BMP, PNG, JPEG, WebP, TIFF or HEIF picture";
    case PictureError::Unsupported: return "a kind of picture that cannot be read (its compression or layout)";
    default: return pictureErrorMessage(error);
    }
}

SourcePicture decodeSourceBytes(std::span<const std::uint8_t> bytes, const SourceOptions& options) {
    SourcePicture out;
    try {
        const SourceFormat format = detectSourceFormat(bytes);
        out.format = format;
        detail::SourceExtras extras;
        decodePixels(bytes, format, options, out, extras);
        // A reader may fail after it has set a picture, so the pixels are dropped here; error,
        // format and any size it found stay.
        if (!out.ok()) {
            out.picture = Picture{};
            return out;
        }
        if (cancelRaised(options)) {
            cancelled(out);
            return out;
        }
        if (extras.orientation != 1) {
            out.picture = detail::orientedPicture(std::move(out.picture), extras.orientation);
            if (out.picture.empty()) {
                out.error = PictureError::OutOfMemory;
                return out;
            }
            out.orientation = extras.orientation;
            // Orientations 5 to 8 exchange the sides, so the size is taken again from the turned
            // picture: 4000 by 3000 stored with orientation 6 becomes 3000 by 4000.
            out.width = out.picture.width;
            out.height = out.picture.height;
        }
        out.colourConverted = detail::convertToSrgb(out.picture, extras.colour, options.parallel);
        // The conversion is given no cancel flag, so a flag raised while it runs is noticed only
        // here, and the finished picture is dropped.
        if (cancelRaised(options)) cancelled(out);
    } catch (const std::bad_alloc&) {
        out.picture = Picture{};
        out.error = PictureError::OutOfMemory;
    }
    return out;
}

SourcePicture decodeSourcePicture(const std::filesystem::path& path, const SourceOptions& options) {
    FileContent content;
    try {
        content = readWholeFile(path, kMaxSourceFileBytes);
    } catch (const std::bad_alloc&) {
        // A shortage of memory while reading is turned into a file error, so it leaves by the same
        // path as the other read failures.
        content.error = FileError::OutOfMemory;
    }
    if (!content.ok()) {
        SourcePicture out;
        out.error = detail::pictureErrorOf(content.error);
        return out;
    }
    // The decoder gets only a view of content.bytes, which content owns until this call has
    // returned.
    return decodeSourceBytes(content.bytes, options);
}

}  // namespace pivora
