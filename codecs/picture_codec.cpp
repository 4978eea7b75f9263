#include "codecs/picture_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "codecs/picture_decoders.h"
#include "codecs/png_chunks.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace pivora {
namespace {

// Larger files cannot hold a picture of at most kMaxPicturePixels that any
// of the three formats would write.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{4} << 30;

}  // namespace

namespace detail {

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
    case PictureError::TooManyScans: return "the JPEG picture has more than 1000 scans, more than any real picture";
    case PictureError::Cancelled: return "the decoding was stopped";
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

namespace detail {

PictureSource memorySource(std::span<const std::uint8_t> bytes) {
    PictureSource source;
    source.memory = bytes;
    source.size = bytes.size();
    return source;
}

bool readSource(const PictureSource& source, std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > source.size || out.size() > source.size - offset) return false;
    if (source.file == nullptr) {
        if (!out.empty()) std::memcpy(out.data(), source.memory.data() + offset, out.size());
        return true;
    }
    if (source.file->readAt(offset, out)) return true;
    source.readFailed = true;  // the file shrank since it was opened, or the disk failed
    return false;
}

namespace {

// Read buffers of up to this much go back to the idle ones when they end,
// and at most this many wait idle for the next picture.
constexpr std::size_t kKeptReadBytes = std::size_t{64} << 20;
constexpr std::size_t kIdleReadBuffers = 2;

struct IdleReadBuffers {
    std::mutex mutex;
    std::vector<std::pair<std::unique_ptr<std::uint8_t[]>, std::size_t>> buffers;
};
IdleReadBuffers& idleReadBuffers() {
    static IdleReadBuffers idle;
    return idle;
}

}  // namespace

std::uint8_t* ReadBuffer::take(std::size_t bytes) {
    if (bytes <= size_) return own_.get();
    giveBack();
    if (bytes <= kKeptReadBytes) {
        IdleReadBuffers& idle = idleReadBuffers();
        const std::lock_guard lock(idle.mutex);
        // The smallest that holds enough.
        auto best = idle.buffers.end();
        for (auto it = idle.buffers.begin(); it != idle.buffers.end(); ++it) {
            if (it->second >= bytes && (best == idle.buffers.end() || it->second < best->second)) best = it;
        }
        if (best != idle.buffers.end()) {
            own_ = std::move(best->first);
            size_ = best->second;
            idle.buffers.erase(best);
            return own_.get();
        }
    }
    own_.reset(new (std::nothrow) std::uint8_t[bytes]);
    size_ = own_ ? bytes : 0;
    preferLargePages(own_.get(), size_);
    return own_.get();
}

void ReadBuffer::giveBack() {
    if (!own_) return;
    if (size_ <= kKeptReadBytes) {
        IdleReadBuffers& idle = idleReadBuffers();
        const std::lock_guard lock(idle.mutex);
        if (idle.buffers.size() < kIdleReadBuffers) {
            idle.buffers.emplace_back(std::move(own_), size_);
        } else {
            // In place of the smallest idle one, when that is smaller.
            auto smallest = std::min_element(idle.buffers.begin(), idle.buffers.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
            if (smallest->second < size_) *smallest = {std::move(own_), size_};
        }
    }
    own_.reset();
    size_ = 0;
}

Picture newPicture(const PictureSource& source, int width, int height, int bitsPerPixel, std::size_t extra) {
    Picture none;
    Picture& spare = source.spare != nullptr ? *source.spare : none;
    const std::uint8_t* lent = spare.pixels.get();
    Picture picture = allocatePicture(width, height, bitsPerPixel, extra, spare);
    if (picture.pixels && picture.pixels.get() != lent) preferLargePages(picture.pixels.get(), picture.capacity);
    return picture;
}

const std::uint8_t* viewSource(const PictureSource& source, std::uint64_t offset, std::size_t length) {
    if (source.file != nullptr || !source.whole || offset > source.size || length > source.size - offset)
        return nullptr;
    return source.memory.data() + offset;
}

void decodePictureSource(const PictureSource& source, const std::optional<Size>& required, DecodedPicture& out) {
    std::array<std::uint8_t, kBmpHeadBytes> head{};
    const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(source.size, head.size()));
    if (!readSource(source, 0, std::span(head.data(), headSize))) {
        out.error = PictureError::Unreadable;
        return;
    }
    const std::span<const std::uint8_t> first(head.data(), headSize);
    switch (detectPictureFormat(first)) {
    case PictureFormat::Png: decodePng(source, required, out); break;
    case PictureFormat::Jpeg: decodeJpeg(source, required, out); break;
    case PictureFormat::Bmp: {
        // Read and decoded in one go, quickly: the cancel is looked at first.
        if (cancelRequested(source)) {
            out.error = PictureError::Cancelled;
            break;
        }
        // A BMP's header says where its pixel data end: only that much is
        // read, and bytes after it (which the reader ignores) stay on the disk.
        decodeBmp(source, std::min(source.size, bmpBytesNeeded(first)), required, out);
        break;
    }
    case PictureFormat::Unknown: out.error = PictureError::UnknownFormat; break;
    }
    // A read that failed midway makes whatever the decoder concluded from the
    // missing bytes the file's failure, not the picture's.
    if (source.readFailed) out.error = PictureError::Unreadable;
    if (out.error != PictureError::None) out.picture = Picture{};
}

}  // namespace detail

DecodedPicture decodePictureBytes(std::span<const std::uint8_t> bytes, std::optional<Size> requiredSize,
                                  const std::atomic<bool>* cancel) {
    DecodedPicture out;
    detail::PictureSource source = detail::memorySource(bytes);
    source.cancel = cancel;
    detail::decodePictureSource(source, requiredSize, out);
    return out;
}

DecodedPicture decodePictureFile(const std::filesystem::path& path, std::optional<Size> requiredSize,
                                 const std::atomic<bool>* cancel, Picture* spare) {
    // Nothing leaves: memory running out is this picture's failure, not the
    // end of the program (or of the helper thread decoding it).
    try {
        Picture reuse;  // what the decoding does not take goes at the end
        if (spare != nullptr) std::swap(reuse, *spare);
        DecodedPicture out;
        ReadFile file;
        const FileError opened = file.open(path);
        if (opened != FileError::None) {
            out.error = detail::pictureErrorOf(file.missing() ? FileError::Missing : opened);
            return out;
        }
        if (file.size() > kMaxFileBytes) {
            out.error = PictureError::TooLarge;
            return out;
        }
        detail::PictureSource source;
        source.file = &file;
        source.size = file.size();
        source.cancel = cancel;
        source.spare = &reuse;
        detail::decodePictureSource(source, requiredSize, out);
        return out;
    } catch (const std::bad_alloc&) {
        DecodedPicture out;
        out.error = PictureError::OutOfMemory;
        return out;
    }
}

}  // namespace pivora
