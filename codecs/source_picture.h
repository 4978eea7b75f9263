#pragma once
// Decoding a picture of any size to be fitted into a pack picture: BMP, PNG,
// JPEG, WebP, TIFF and HEIF (HEIC and AVIF), chosen by the file's first
// bytes. The picture comes out upright (a camera's orientation applied) and
// in sRGB (a picture tagged with another colour profile converted). Adding a
// picture as it is keeps to decodePictureFile, which takes exactly the pack's
// size and the three formats alone.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "codecs/picture_codec.h"
#include "core/picture.h"

namespace pivora {

enum class SourceFormat { Unknown, Bmp, Png, Jpeg, Webp, Tiff, Heif };

// Recognises a format by the file's first bytes (the brand of an ISO media
// file for HEIF and AVIF); a prefix too short to be sure is Unknown.
SourceFormat detectSourceFormat(std::span<const std::uint8_t> bytes);

// "WebP", "TIFF", ... for messages.
std::string_view sourceFormatName(SourceFormat format);

// A short English reason for the command line. Where it differs from
// pictureErrorMessage it names the six formats this path reads.
std::string_view sourcePictureErrorMessage(PictureError error);

// Files larger than this are refused as TooLarge before they are read.
inline constexpr std::uint64_t kMaxSourceFileBytes = std::uint64_t{1} << 30;

// Runs body(0) .. body(count - 1), in any order and on any threads, and
// returns when all have ended (the work pool's runEach, say).
using ParallelRows = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

struct SourceOptions {
    const std::atomic<bool>* cancel = nullptr;  // raised: stop soon with Cancelled
    ParallelRows parallel;                      // empty: the calling thread does all
};

struct SourcePicture {
    // Upright and in sRGB: 24 bits (blue, green, red), or 32 with an alpha
    // channel (not premultiplied), as Picture says. Empty unless ok().
    Picture picture;
    PictureError error = PictureError::None;
    SourceFormat format = SourceFormat::Unknown;
    int width = 0;   // the upright size, once the header was read (also on failure)
    int height = 0;
    int orientation = 1;            // the camera orientation applied (1 to 8; 1 is upright as stored)
    bool colourConverted = false;   // a colour profile other than sRGB was converted
    bool ok() const { return error == PictureError::None; }
};

// Decodes a whole file held in memory. Never throws.
SourcePicture decodeSourceBytes(std::span<const std::uint8_t> bytes, const SourceOptions& options = {});

// Reads the file (a regular file of at most kMaxSourceFileBytes) and decodes
// it. Never throws.
SourcePicture decodeSourcePicture(const std::filesystem::path& path, const SourceOptions& options = {});

}  // namespace pivora
