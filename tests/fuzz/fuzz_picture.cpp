// Picture decoding by content: BMP, PNG and JPEG, as the command line and the
// desktop program decode a picture file. The first byte chooses the rule:
// odd, the picture must be 3840 x 2160 (as every pack picture); even, any
// size up to kMaxPicturePixels (as the built-in pictures). The rest is the file.
// It is decoded twice: whole in memory, and read a piece at a time as a file
// is read; both give the same answer and the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "codecs/picture_codec.h"
#include "codecs/picture_decoders.h"
#include "fuzz_support.h"

using namespace pivora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool packSize = (data[0] & 1) != 0;
    const std::optional<Size> required =
        packSize ? std::optional(Size{3840, 2160}) : std::nullopt;
    const std::span<const std::uint8_t> file(data + 1, size - 1);

    const DecodedPicture decoded = decodePictureBytes(file, required);
    FUZZ_CHECK(decoded.format == detectPictureFormat(file));
    detail::PictureSource pieces = detail::memorySource(file);
    pieces.whole = false;
    DecodedPicture piecewise;
    detail::decodePictureSource(pieces, required, piecewise);
    FUZZ_CHECK(piecewise.error == decoded.error && piecewise.width == decoded.width &&
               piecewise.height == decoded.height && piecewise.format == decoded.format);
    FUZZ_CHECK(piecewise.picture.bitsPerPixel == decoded.picture.bitsPerPixel);
    FUZZ_CHECK(piecewise.picture.byteCount() == decoded.picture.byteCount());
    FUZZ_CHECK(decoded.picture.empty() ||
               std::memcmp(piecewise.picture.pixels.get(), decoded.picture.pixels.get(), decoded.picture.byteCount()) == 0);
    if (!decoded.ok()) {
        FUZZ_CHECK(decoded.picture.empty());
        return 0;
    }
    const Picture& picture = decoded.picture;
    FUZZ_CHECK(!picture.empty());
    FUZZ_CHECK(picture.bitsPerPixel == 24 || picture.bitsPerPixel == 32);
    FUZZ_CHECK(picture.width == decoded.width && picture.height == decoded.height);
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    FUZZ_CHECK(static_cast<std::int64_t>(picture.width) * picture.height <= kMaxPicturePixels);
    if (required) FUZZ_CHECK(picture.width == required->width && picture.height == required->height);
    if (decoded.format == PictureFormat::Jpeg) FUZZ_CHECK(picture.bitsPerPixel == 24);
    // The first and the last pixel byte: AddressSanitizer knows the buffer's size.
    volatile std::uint8_t ends = picture.pixels[0] ^ picture.pixels[picture.byteCount() - 1];
    (void)ends;
    return 0;
}
