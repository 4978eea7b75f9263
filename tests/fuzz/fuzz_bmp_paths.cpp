// The two BMP ways held against each other on any file: whatever the row
// copy takes, stb_image decodes to the same picture of the same depth;
// whatever it refuses, stb_image refuses with the same answer; whatever
// stb_image refuses, the row copy does not take.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "codecs/picture_decoders.h"

namespace {

using pivora::DecodedPicture;
using pivora::detail::BmpFastPath;

[[noreturn]] void fail(const char* what, const DecodedPicture& fast, const DecodedPicture& stb) {
    std::fprintf(stderr, "fuzz_bmp_paths: %s (row copy: %s, %dx%d; stb_image: %s, %dx%d)\n", what,
                 std::string(pivora::pictureErrorMessage(fast.error)).c_str(), fast.width, fast.height,
                 std::string(pivora::pictureErrorMessage(stb.error)).c_str(), stb.width, stb.height);
    std::abort();
}

}  // namespace

// The pixel data must fit in the file before either way allocates, so no
// file asks for more memory than a few times its own size. Both ways see
// only what decodePictureBytes hands them: files that begin with "BM".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    if (pivora::detectPictureFormat(file) != pivora::PictureFormat::Bmp) return 0;
    DecodedPicture fast, stb;
    const BmpFastPath decision = pivora::detail::decodeBmpFastPath(file, std::nullopt, fast);
    pivora::detail::decodeBmpWithStb(file, std::nullopt, stb);
    switch (decision) {
    case BmpFastPath::Taken:
        if (!stb.ok()) fail("the row copy took a file stb_image refuses", fast, stb);
        if (fast.picture.width != stb.picture.width || fast.picture.height != stb.picture.height ||
            fast.picture.bitsPerPixel != stb.picture.bitsPerPixel)
            fail("the ways decoded pictures of different shapes", fast, stb);
        if (std::memcmp(fast.picture.pixels.get(), stb.picture.pixels.get(), stb.picture.byteCount()) != 0)
            fail("the ways decoded different pixels", fast, stb);
        break;
    case BmpFastPath::Refused:
        if (fast.error != stb.error || fast.width != stb.width || fast.height != stb.height)
            fail("the row copy refused with another answer than stb_image's", fast, stb);
        if (!fast.picture.empty()) fail("the row copy refused but kept a picture", fast, stb);
        break;
    case BmpFastPath::NotTaken: break;
    }
    return 0;
}
