// The two PNG paths held against each other on any file: whatever the fast
// path takes, libpng decodes to the same pixels; whatever the fast path
// refuses, libpng refuses with the same answer; whatever libpng refuses, the
// fast path does not take. Each file is tried as it is and, when that changes
// it, with its chunk CRCs made right, so that changed bytes reach zlib and
// the filters instead of stopping at the first CRC.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "codecs/picture_decoders.h"
#include "core/byte_order.h"

namespace {

using pivora::DecodedPicture;
using pivora::Size;
using pivora::detail::PngFastPath;

[[noreturn]] void fail(const char* what, const DecodedPicture& fast, const DecodedPicture& libpng) {
    std::fprintf(stderr, "fuzz_png_paths: %s (fast path: %s, %dx%d; libpng: %s, %dx%d)\n", what,
                 std::string(pivora::pictureErrorMessage(fast.error)).c_str(), fast.width, fast.height,
                 std::string(pivora::pictureErrorMessage(libpng.error)).c_str(), libpng.width, libpng.height);
    std::abort();
}

// libpng asks for the memory of an ancillary chunk's stated length before it
// reads the chunk, up to 2 GiB; the fast path leaves a file with a chunk that
// long to libpng unread, so such a file has nothing to compare and would only
// stop the fuzzer at its memory limit.
bool claimsAHugeChunkBeforeTheImageData(std::span<const std::uint8_t> file) {
    if (file.size() < 8) return false;
    for (std::size_t at = 8; file.size() - at >= 8; at += 12 + std::size_t{pivora::getU32be(file.data() + at)}) {
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) return false;
        if (pivora::getU32be(file.data() + at) > 8000000) return true;
        if (file.size() - at - 8 < std::size_t{pivora::getU32be(file.data() + at)} + 4) return false;
    }
    return false;
}

void compareThePaths(std::span<const std::uint8_t> file) {
    if (claimsAHugeChunkBeforeTheImageData(file)) return;
    // A header naming more than 4 Mi pixels is decoded against the pack's
    // size, as the program decodes pack pictures, so that a lying header
    // costs no more than one pack picture's memory.
    std::optional<Size> required;
    if (file.size() >= 24 && std::uint64_t{pivora::getU32be(file.data() + 16)} * pivora::getU32be(file.data() + 20) > (std::uint64_t{1} << 22))
        required = Size{3840, 2160};

    DecodedPicture fast, libpng;
    const PngFastPath decision = pivora::detail::decodePngFastPath(file, required, fast);
    pivora::detail::decodePngWithLibpng(file, required, libpng);
    switch (decision) {
    case PngFastPath::Taken:
        if (!libpng.ok()) fail("the fast path took a file libpng refuses", fast, libpng);
        if (fast.picture.width != libpng.picture.width || fast.picture.height != libpng.picture.height ||
            fast.picture.bitsPerPixel != libpng.picture.bitsPerPixel)
            fail("the paths decoded pictures of different shapes", fast, libpng);
        if (std::memcmp(fast.picture.pixels.get(), libpng.picture.pixels.get(), libpng.picture.byteCount()) != 0)
            fail("the paths decoded different pixels", fast, libpng);
        break;
    case PngFastPath::Refused:
        if (fast.error != libpng.error || fast.width != libpng.width || fast.height != libpng.height)
            fail("the fast path refused with another answer than libpng's", fast, libpng);
        if (!fast.picture.empty()) fail("the fast path refused but kept a picture", fast, libpng);
        break;
    case PngFastPath::NotTaken: break;
    }
}

// The file with the CRC of every whole chunk made right; false when none
// was wrong.
bool fixCrcs(std::vector<std::uint8_t>& file) {
    bool changed = false;
    for (std::size_t at = 8; file.size() - at >= 12;) {
        const std::uint32_t length = pivora::getU32be(file.data() + at);
        if (length > file.size() - at - 12) break;
        const std::uint32_t crc = libdeflate_crc32(0, file.data() + at + 4, std::size_t{length} + 4);
        std::uint8_t* stored = file.data() + at + 8 + length;
        if (pivora::getU32be(stored) != crc) {
            for (int i = 0; i < 4; ++i) stored[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            changed = true;
        }
        at += 12 + std::size_t{length};
    }
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    compareThePaths(std::span<const std::uint8_t>(data, size));
    if (size > 8) {
        std::vector<std::uint8_t> fixed(data, data + size);
        if (fixCrcs(fixed)) compareThePaths(fixed);
    }
    return 0;
}
