// HEIF (HEIC, AVIF) through libheif and the decoders it was built with: the
// primary picture, with the file's own rotations, mirrors and crops applied,
// deeper samples reduced to 8 bits, converted to RGB by libheif. The size the
// file names for the picture is checked before anything is decoded. The
// colours are described by an ICC profile or, as phones write them, by an
// nclx box of primaries and a transfer curve.
#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "codecs/picture_decoders.h"
#include "codecs/source_decoders.h"

namespace pivora::detail {
namespace {

PictureError errorOf(const heif_error& error) {
    switch (error.code) {
    case heif_error_Ok: return PictureError::None;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature: return PictureError::Unsupported;
    case heif_error_Memory_allocation_error: return PictureError::OutOfMemory;
    default: break;
    }
    if (error.subcode == heif_suberror_End_of_data) return PictureError::Truncated;
    if (error.subcode == heif_suberror_Security_limit_exceeded) return PictureError::TooLarge;
    return PictureError::Corrupt;  // invalid input, a decoder's failure
}

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });  // kept for the life of the program
}

ColourDescription colourOf(const heif_image_handle* handle) {
    ColourDescription colour;
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size > 0 && size <= kMaxIccBytes) {
            colour.icc.resize(size);
            if (heif_image_handle_get_raw_color_profile(handle, colour.icc.data()).code != heif_error_Ok) colour.icc.clear();
        }
        return colour;
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || nclx == nullptr) return colour;
    // BT.709 primaries are sRGB's; unspecified ones are taken to be.
    if (nclx->color_primaries != heif_color_primaries_ITU_R_BT_709_5 &&
        nclx->color_primaries != heif_color_primaries_unspecified) {
        ColourDescription::Primaries p;
        p.xy = {nclx->color_primary_red_x,   nclx->color_primary_red_y,   nclx->color_primary_green_x,
                nclx->color_primary_green_y, nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                nclx->color_primary_white_x, nclx->color_primary_white_y};
        p.transfer = nclx->transfer_characteristics == heif_transfer_characteristic_unspecified
                         ? 13
                         : static_cast<int>(nclx->transfer_characteristics);
        colour.primaries = p;
    }
    heif_nclx_color_profile_free(nclx);
    return colour;
}

std::uint8_t unpremultiplied(unsigned colour, unsigned alpha) {
    if (alpha == 0) return 0;
    return static_cast<std::uint8_t>(std::min(255u, (colour * 255u + alpha / 2) / alpha));
}

}  // namespace

void decodeHeif(std::span<const std::uint8_t> bytes, SourcePicture& out, SourceExtras& extras,
                const std::atomic<bool>* cancel) {
    out.format = SourceFormat::Heif;
    initialiseOnce();
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) {
        out.error = PictureError::OutOfMemory;
        return;
    }
    out.error = errorOf(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr));
    if (out.error != PictureError::None) return;
    heif_image_handle* primary = nullptr;
    out.error = errorOf(heif_context_get_primary_image_handle(context.get(), &primary));
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);
    if (out.error != PictureError::None) return;
    out.width = heif_image_handle_get_width(handle.get());
    out.height = heif_image_handle_get_height(handle.get());
    // The coded size too: a crop may make a small picture of a huge one.
    out.error = checkPictureSize(out.width, out.height, std::nullopt);
    if (out.error == PictureError::None) {
        const int codedWidth = heif_image_handle_get_ispe_width(handle.get());
        const int codedHeight = heif_image_handle_get_ispe_height(handle.get());
        if (checkPictureSize(codedWidth, codedHeight, std::nullopt) == PictureError::TooLarge) out.error = PictureError::TooLarge;
    }
    if (out.error != PictureError::None) return;
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        out.error = PictureError::Cancelled;
        return;
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) {
        out.error = PictureError::OutOfMemory;
        return;
    }
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    out.error = errorOf(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                          options.get()));
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (out.error != PictureError::None) return;
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || heif_image_get_width(image.get(), heif_channel_interleaved) != out.width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != out.height ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
        out.error = PictureError::Corrupt;
        return;
    }
    out.picture = allocatePicture(out.width, out.height, alpha ? 32 : 24);
    if (out.picture.empty()) {
        out.error = PictureError::OutOfMemory;
        return;
    }
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint8_t* to = out.picture.row(y);
        for (int x = 0; x < out.width; ++x, in += channels, to += channels) {
            std::uint8_t r = in[0], g = in[1], b = in[2];
            if (alpha) {
                if (premultiplied) {
                    r = unpremultiplied(r, in[3]);
                    g = unpremultiplied(g, in[3]);
                    b = unpremultiplied(b, in[3]);
                }
                to[3] = in[3];
            }
            to[0] = b;
            to[1] = g;
            to[2] = r;
        }
    }
    extras.colour = colourOf(handle.get());
}

}  // namespace pivora::detail
