#pragma once
// The three decoders behind decodePictureBytes and decodePictureFile; each
// fills `out` completely (picture, error, header size) and never throws.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "codecs/picture_codec.h"
#include "platform/files.h"

namespace pivora {
class ReadFile;
}

namespace pivora::detail {

// Where a decoder reads a picture file from: the whole file in memory, or an
// open file read a piece at a time as the decoder goes, so that what is read
// follows the picture, not the file (bytes after the picture's end are never
// read). A source over memory may also be read in pieces (`whole` false), as
// a file is, so that tests can hold both ways against each other.
struct PictureSource {
    std::span<const std::uint8_t> memory;  // the file's bytes, when it is in memory
    const ReadFile* file = nullptr;        // otherwise the open file
    std::uint64_t size = 0;                // the file's size
    bool whole = true;                     // memory may be looked at in place (viewSource)
    const std::atomic<bool>* cancel = nullptr;  // set: stop decoding (Cancelled)
    Picture* spare = nullptr;              // set: a picture no longer needed, whose memory the decoder may take
    mutable bool readFailed = false;       // reading the file failed (it shrank, or the disk failed)
};

PictureSource memorySource(std::span<const std::uint8_t> bytes);
// Fills `out` from `offset`; false (and readFailed for a file) when the
// source ends first or a read fails.
bool readSource(const PictureSource& source, std::uint64_t offset, std::span<std::uint8_t> out);
// The bytes at `offset` in place, when the source is a whole file in memory
// and holds them all; otherwise null, and the caller reads them.
const std::uint8_t* viewSource(const PictureSource& source, std::uint64_t offset, std::size_t length);
// Memory for bytes a decoder holds only while it decodes (a PNG's image
// data, a piece of a BMP's rows), not zero-filled. When it ends, its memory
// (up to 64 MiB) waits for the next picture's, one of at most two idle,
// so that a picture read after another costs no fresh pages for it.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ~ReadBuffer() { giveBack(); }

    // `bytes` of memory, valid until the next take; null when it cannot be
    // had. What an earlier take gave may be gone.
    std::uint8_t* take(std::size_t bytes);

private:
    void giveBack();

    std::unique_ptr<std::uint8_t[]> own_;
    std::size_t size_ = 0;
};

// The decoded picture's memory (and `extra` bytes after its pixels): the
// source's spare picture's where that holds enough, fresh otherwise (in
// large pages where the system has them); the spare is gone either way.
Picture newPicture(const PictureSource& source, int width, int height, int bitsPerPixel, std::size_t extra = 0);

inline bool cancelRequested(const PictureSource& source) {
    return source.cancel != nullptr && source.cancel->load(std::memory_order_relaxed);
}

// Decodes whatever the source holds, by its first bytes.
void decodePictureSource(const PictureSource& source, const std::optional<Size>& required, DecodedPicture& out);

// The picture error that stands for a file that cannot be read.
PictureError pictureErrorOf(FileError error);

// The size rules every decoder applies to its header, before allocating.
PictureError checkPictureSize(std::int64_t width, std::int64_t height,
                              const std::optional<Size>& required);

// A PNG through the fast path when it takes the file, else through libpng.
void decodePng(const PictureSource& source, const std::optional<Size>& required, DecodedPicture& out);

// The two ways decodePng has, apart, so that tests and benchmarks can hold
// them against each other. The fast path takes plain 8-bit RGB and RGBA
// pictures (not interlaced, no tRNS, ancillary chunks ignored as libpng
// ignores them) whose image data are whole and sound, and gives exactly
// libpng's pixels. It refuses a file only with libpng's own answer at the
// same point (cut short or a damaged header before the image data, a wrong
// size, no memory, an unknown filter type in sound data), or Cancelled when
// the source's cancel flag is raised; anything else is NotTaken, `out` then holding nothing that counts.
enum class PngFastPath { Taken, Refused, NotTaken };
PngFastPath decodePngFastPath(const PictureSource& source, const std::optional<Size>& required,
                              DecodedPicture& out);
void decodePngWithLibpng(const PictureSource& source, const std::optional<Size>& required, DecodedPicture& out);
inline PngFastPath decodePngFastPath(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                                     DecodedPicture& out) {
    return decodePngFastPath(memorySource(bytes), required, out);
}
inline void decodePngWithLibpng(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                                DecodedPicture& out) {
    decodePngWithLibpng(memorySource(bytes), required, out);
}
void decodeJpeg(const PictureSource& source, const std::optional<Size>& required, DecodedPicture& out);
// A BMP through the row copy when it takes the file, else through stb_image.
void decodeBmp(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
               DecodedPicture& out);
// The same for the file's first `size` bytes: in place when the source is a
// whole file in memory; otherwise the row copy reads the rows a piece at a
// time, and only the kinds left to stb_image are read whole.
void decodeBmp(const PictureSource& source, std::uint64_t size, const std::optional<Size>& required,
               DecodedPicture& out);
// The most bytes a BMP whose file begins with `head` can need: up to the end
// of its pixel data as the header places them (its header, when the header is
// cut short or names sizes that cannot be). Nothing after it is read.
std::uint64_t bmpBytesNeeded(std::span<const std::uint8_t> head);
// As many bytes as bmpBytesNeeded needs to see.
inline constexpr std::size_t kBmpHeadBytes = 14 + 124 + 12;

// The two ways decodeBmp has, apart, for the tests and benchmarks that hold
// them against each other. Both check the header alike and refuse a file on
// it with the same answer (Refused). The row copy then takes uncompressed 24-
// and 32-bit pixel data with the plain masks where stb_image reads them
// (Taken, exactly stb_image's picture and depth; Refused only when the
// picture's memory cannot be had) and leaves every other file to stb_image
// (NotTaken, `out` then holding nothing that counts).
enum class BmpFastPath { Taken, Refused, NotTaken };
BmpFastPath decodeBmpFastPath(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                              DecodedPicture& out);
void decodeBmpWithStb(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                      DecodedPicture& out);

}  // namespace pivora::detail
