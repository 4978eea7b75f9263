// WebP through libwebp: the header's size is checked before the picture's
// memory is taken, and libwebp decodes straight into it as blue, green, red
// (and alpha, not premultiplied, when the picture has it). The ICC profile
// comes from the extended format's ICCP chunk. An animation is refused.
#include <webp/decode.h>
#include <webp/demux.h>

#include "codecs/picture_decoders.h"
#include "codecs/source_decoders.h"

namespace pivora::detail {
namespace {

PictureError errorOf(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OK: return PictureError::None;
    case VP8_STATUS_OUT_OF_MEMORY: return PictureError::OutOfMemory;
    case VP8_STATUS_UNSUPPORTED_FEATURE: return PictureError::Unsupported;
    case VP8_STATUS_NOT_ENOUGH_DATA: return PictureError::Truncated;
    case VP8_STATUS_USER_ABORT: return PictureError::Cancelled;
    default: return PictureError::Corrupt;  // a bad bitstream or parameter
    }
}

std::vector<std::uint8_t> iccProfileOf(std::span<const std::uint8_t> bytes) {
    const WebPData data = {bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) return {};
    std::vector<std::uint8_t> icc;
    WebPChunkIterator chunk;
    if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        if (chunk.chunk.size <= kMaxIccBytes) icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return icc;
}

}  // namespace

void decodeWebp(std::span<const std::uint8_t> bytes, SourcePicture& out, SourceExtras& extras,
                const std::atomic<bool>* cancel) {
    out.format = SourceFormat::Webp;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        out.error = PictureError::Unsupported;  // a libwebp of another version
        return;
    }
    out.error = errorOf(WebPGetFeatures(bytes.data(), bytes.size(), &config.input));
    if (out.error != PictureError::None) return;
    out.width = config.input.width;
    out.height = config.input.height;
    if (config.input.has_animation) {
        out.error = PictureError::Unsupported;
        return;
    }
    out.error = checkPictureSize(out.width, out.height, std::nullopt);
    if (out.error != PictureError::None) return;
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        out.error = PictureError::Cancelled;
        return;
    }
    const bool alpha = config.input.has_alpha != 0;
    out.picture = allocatePicture(out.width, out.height, alpha ? 32 : 24);
    if (out.picture.empty()) {
        out.error = PictureError::OutOfMemory;
        return;
    }
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.picture.pixels.get();
    config.output.u.RGBA.stride = static_cast<int>(out.picture.stride());
    config.output.u.RGBA.size = out.picture.byteCount();
    out.error = errorOf(WebPDecode(bytes.data(), bytes.size(), &config));
    WebPFreeDecBuffer(&config.output);  // external memory: frees nothing of ours
    if (out.error != PictureError::None) {
        out.picture = Picture{};
        return;
    }
    extras.colour.icc = iccProfileOf(bytes);
}

}  // namespace pivora::detail
