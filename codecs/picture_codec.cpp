#include "codecs/picture_codec.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>

#include "codecs/picture_decoders.h"
#include "codecs/png_chunks.h"
#include "platform/files.h"

namespace pivora {
namespace {


// Larger files cannot hold a picture of at most kMaxPicturePixels that any
// of the three formats would write.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{4} << 30;

PictureError pictureErrorOf(FileError error) {
    switch (error) {
    case FileError::None: return PictureError::None;
    case FileError::Missing: return PictureError::Missing;
    case FileError::TooLarge: return PictureError::TooLarge;
    case FileError::OutOfMemory: return PictureError::OutOfMemory;
    case FileError::PermissionDenied: return PictureError::PermissionDenied;
    default: return PictureError::Unreadable;  // a folder, a pipe or device, or a read failure
    }
}

}  // namespace

namespace detail {

PictureError checkPictureSize(std::int64_t width, std::int64_t height, const std::optional<Size>& required) {
    if (width <= 0 || height <= 0) return PictureError::Corrupt;
    if (required && (width != required->width || height != required->height)) return PictureError::WrongSize;
    if (width * height > kMaxPicturePixels) return PictureError::TooLarge;
    return PictureError::None;
}

}  // namespace detail

std::string_view pictureErrorMessage(PictureError error) {
    switch (error) {
    case PictureError::None: return "no error";
    case PictureError::Missing: return "the file does not exist";
    case PictureError::Unreadable: return "the file cannot be read";
    case PictureError::PermissionDenied: return "permission denied";
    case PictureError::UnknownFormat: return "not a BMP, PNG or JPEG picture";
    case PictureError::Unsupported: return "a kind of BMP, PNG or JPEG picture that cannot be read";
    case PictureError::Truncated: return "the file ends before the picture does";
    case PictureError::Corrupt: return "the picture data are damaged";
    case PictureError::WrongSize: return "the picture has the wrong size";
    case PictureError::TooLarge: return "the picture is too large";
    case PictureError::OutOfMemory: return "not enough memory for the picture";
    }
    return "unknown error";
}

PictureFormat detectPictureFormat(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= detail::kPngSignature.size() &&
        std::equal(detail::kPngSignature.begin(), detail::kPngSignature.end(), bytes.begin()))
        return PictureFormat::Png;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return PictureFormat::Jpeg;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

DecodedPicture decodePictureBytes(std::span<const std::uint8_t> bytes, std::optional<Size> requiredSize) {
    DecodedPicture out;
    switch (detectPictureFormat(bytes)) {
    case PictureFormat::Png: detail::decodePng(bytes, requiredSize, out); break;
    case PictureFormat::Jpeg: detail::decodeJpeg(bytes, requiredSize, out); break;
    case PictureFormat::Bmp: detail::decodeBmp(bytes, requiredSize, out); break;
    case PictureFormat::Unknown: out.error = PictureError::UnknownFormat; break;
    }
    if (out.error != PictureError::None) out.picture = Picture{};
    return out;
}

DecodedPicture decodePictureFile(const std::filesystem::path& path, std::optional<Size> requiredSize) {
    // Nothing leaves: memory running out is this picture's failure, not the
    // end of the program (or of the helper thread decoding it).
    try {
        const FileContent file = readWholeFile(path, kMaxFileBytes);
        if (!file.ok()) {
            DecodedPicture out;
            out.error = pictureErrorOf(file.error);
            return out;
        }
        return decodePictureBytes(file.bytes, requiredSize);
    } catch (const std::bad_alloc&) {
        DecodedPicture out;
        out.error = PictureError::OutOfMemory;
        return out;
    }
}

}  // namespace pivora
