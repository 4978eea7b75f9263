// Pictures to be fitted (WebP, TIFF, HEIF and the rest), decoded by content
// as the fit path decodes a file: upright, colour profile converted. One
// program per reader, each with that reader's corpus; every input goes
// through the whole path, so the orientation and profile steps are fuzzed
// with each reader's output.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/source_picture.h"
#include "fuzz_support.h"

using namespace pivora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const SourcePicture decoded = decodeSourceBytes(file);
    if (!decoded.ok()) {
        FUZZ_CHECK(decoded.picture.empty());
        return 0;
    }
    const Picture& picture = decoded.picture;
    FUZZ_CHECK(!picture.empty());
    FUZZ_CHECK(decoded.format == detectSourceFormat(file));
    FUZZ_CHECK(picture.bitsPerPixel == 24 || picture.bitsPerPixel == 32);
    FUZZ_CHECK(picture.width == decoded.width && picture.height == decoded.height);
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    FUZZ_CHECK(static_cast<std::int64_t>(picture.width) * picture.height <= kMaxPicturePixels);
    FUZZ_CHECK(decoded.orientation >= 1 && decoded.orientation <= 8);
    // The first and the last pixel byte: AddressSanitizer knows the buffer's size.
    volatile std::uint8_t ends = picture.pixels[0] ^ picture.pixels[picture.byteCount() - 1];
    (void)ends;
    return 0;
}
