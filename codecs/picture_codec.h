#pragma once
// Decoding picture files (PNG, JPEG, BMP) into Pictures. The format is chosen
// by the first bytes of the file, never by its name. A header is checked
// before any pixel memory is allocated, so a picture of the wrong size or a
// lying header costs no more than reading the file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.h"

namespace pivora {

enum class PictureError {
    None,
    Missing,        // no file at that path
    Unreadable,     // a folder, a pipe or device, or a read failure
    PermissionDenied,  // this user may not read the file
    UnknownFormat,  // neither BMP, PNG nor JPEG by its first bytes
    Unsupported,    // a BMP, PNG or JPEG of a kind that cannot be read (RLE BMP, ...)
    Truncated,      // the file ends before the picture does
    Corrupt,        // damaged data or a header that contradicts itself
    WrongSize,      // decodable, but not of the required size
    TooLarge,       // more pixels than a picture may have here
    OutOfMemory,
    TooManyScans,   // a JPEG of more scans than kMaxJpegScans: legal, but more work than any real picture
    Cancelled,      // the caller's cancel flag was raised while the picture was being decoded
};

// A short English reason, for the command line ("the file is cut short").
std::string_view pictureErrorMessage(PictureError error);

enum class PictureFormat { Unknown, Bmp, Png, Jpeg };

// Recognises a format by the file's first bytes; a prefix of a signature that
// is too short to be sure is Unknown.
PictureFormat detectPictureFormat(std::span<const std::uint8_t> bytes);

// Without a required size a picture may have at most this many pixels (1 GiB
// at 32 bits per pixel), so that a lying header cannot ask for terabytes.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 28;

// The most scans a JPEG may have. Cameras and encoders write one, or ten to
// a few dozen for a progressive picture (the finest progression libjpeg
// writes for a colour picture has 2090); each scan costs a pass over the picture's
// coefficients, so a small file of tens of thousands of scans would take
// minutes. 1000 is far above what anything writes.
inline constexpr int kMaxJpegScans = 1000;

struct DecodedPicture {
    Picture picture;  // empty unless error is None
    PictureError error = PictureError::None;
    PictureFormat format = PictureFormat::Unknown;
    int width = 0;   // the size the header names, when it was read (also on WrongSize)
    int height = 0;
    bool ok() const { return error == PictureError::None; }
};

// Decodes a whole file held in memory. The result is 32 bits per pixel (blue,
// green, red, alpha, not premultiplied) when the source has an alpha channel:
// a PNG with alpha or with tRNS transparency, a BMP whose bit-field header has
// a non-zero alpha mask; every other picture, every JPEG included, is 24 bits
// (blue, green, red). 16-bit PNG samples are scaled to 8 bits. CMYK and YCCK
// JPEGs are converted to RGB.
// requiredSize: when set, a header naming another size is rejected as WrongSize.
// cancel: when set and raised, the decoding stops soon (between rows or
// scans) with the error Cancelled.
DecodedPicture decodePictureBytes(std::span<const std::uint8_t> bytes, std::optional<Size> requiredSize,
                                  const std::atomic<bool>* cancel = nullptr);

// The file is read as the decoder goes, never more of it than the picture
// needs: a BMP up to the end of its pixel data, a PNG up to the end of its
// image data, a JPEG up to the end of its last scan. Bytes after the picture
// are ignored unread, as the decoders ignore them in memory; a segment or
// chunk the picture does not need is passed over where the format allows.
// Never throws: running out of memory is the error OutOfMemory.
// spare: when set, a picture no longer needed whose memory the picture takes
// where it is large enough (so that no fresh pages are asked for); it is
// left empty.
DecodedPicture decodePictureFile(const std::filesystem::path& path, std::optional<Size> requiredSize,
                                 const std::atomic<bool>* cancel = nullptr, Picture* spare = nullptr);

}  // namespace pivora
