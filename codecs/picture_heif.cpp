// HEIF (HEIC, AVIF) through libheif and the decoders it was built with: the
// primary picture, with the file's own rotations, mirrors and crops applied,
// deeper samples reduced to 8 bits, converted to RGB by libheif. The size the
// file names for the picture is checked before anything is decoded. The
// colours are described by an ICC profile or, as phones write them, by an
// nclx box of primaries and a transfer curve.
#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "codecs/picture_decoders.h"
#include "codecs/source_decoders.h"
#include "platform/shared_library.h"

namespace pivora::detail {
namespace {

// libheif is loaded at the first HEIF picture, not with the program: its
// codecs are large, and a program that reads no HEIF file (or runs under a
// tight memory limit) should not map them.
struct Heif {
    // Each pointer takes its type from libheif's own declaration. decltype does not evaluate its
    // operand, so naming the functions here makes no link-time reference to the library, while a
    // call with wrong arguments still fails to compile.
    decltype(&::heif_init) init = nullptr;
    decltype(&::heif_context_alloc) context_alloc = nullptr;
    decltype(&::heif_context_free) context_free = nullptr;
    decltype(&::heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy = nullptr;
    decltype(&::heif_context_get_primary_image_handle) context_get_primary_image_handle = nullptr;
    decltype(&::heif_image_handle_release) image_handle_release = nullptr;
    decltype(&::heif_image_release) image_release = nullptr;
    decltype(&::heif_decoding_options_free) decoding_options_free = nullptr;
    decltype(&::heif_decoding_options_alloc) decoding_options_alloc = nullptr;
    decltype(&::heif_image_handle_get_color_profile_type) image_handle_get_color_profile_type = nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile_size) image_handle_get_raw_color_profile_size = nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile) image_handle_get_raw_color_profile = nullptr;
    decltype(&::heif_image_handle_get_nclx_color_profile) image_handle_get_nclx_color_profile = nullptr;
    decltype(&::heif_nclx_color_profile_free) nclx_color_profile_free = nullptr;
    decltype(&::heif_image_handle_get_width) image_handle_get_width = nullptr;
    decltype(&::heif_image_handle_get_height) image_handle_get_height = nullptr;
    decltype(&::heif_image_handle_get_ispe_width) image_handle_get_ispe_width = nullptr;
    decltype(&::heif_image_handle_get_ispe_height) image_handle_get_ispe_height = nullptr;
    decltype(&::heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel = nullptr;
    decltype(&::heif_image_handle_is_premultiplied_alpha) image_handle_is_premultiplied_alpha = nullptr;
    decltype(&::heif_decode_image) decode_image = nullptr;
    decltype(&::heif_image_get_plane_readonly) image_get_plane_readonly = nullptr;
    decltype(&::heif_image_get_width) image_get_width = nullptr;
    decltype(&::heif_image_get_height) image_get_height = nullptr;
    decltype(&::heif_image_get_bits_per_pixel_range) image_get_bits_per_pixel_range = nullptr;
    // True only when the library opened and every pointer above was found; decodeHeif checks it
    // before it calls through any of them.
    bool loaded = false;
};

// The table is filled once, by the first caller; C++ makes other threads wait for a static local
// that is being initialised. The outcome is final: when loading fails, later calls get the same
// table with loaded false and the library is not looked for again. The deleters below call this
// too, which is cheap after the first time.
const Heif& heif() {
    static const Heif library = [] {
        Heif h;
        void* so = loadSharedLibrary("libheif.so.1");
        if (so == nullptr) return h;
        bool all = true;
        // Fills one pointer and notes whether it was found. decltype(function) is a reference to
        // the pointer, so the reference has to be stripped before the cast. One missing name
        // leaves `all` false for good, so a libheif without one of these functions is treated like
        // no libheif.
        const auto take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(sharedLibrarySymbol(so, name));
            all = all && function != nullptr;
        };
        take(h.init, "heif_init");
        take(h.context_alloc, "heif_context_alloc");
        take(h.context_free, "heif_context_free");
        take(h.context_read_from_memory_without_copy, "heif_context_read_from_memory_without_copy");
        take(h.context_get_primary_image_handle, "heif_context_get_primary_image_handle");
        take(h.image_handle_release, "heif_image_handle_release");
        take(h.image_release, "heif_image_release");
        take(h.decoding_options_free, "heif_decoding_options_free");
        take(h.decoding_options_alloc, "heif_decoding_options_alloc");
        take(h.image_handle_get_color_profile_type, "heif_image_handle_get_color_profile_type");
        take(h.image_handle_get_raw_color_profile_size, "heif_image_handle_get_raw_color_profile_size");
        take(h.image_handle_get_raw_color_profile, "heif_image_handle_get_raw_color_profile");
        take(h.image_handle_get_nclx_color_profile, "heif_image_handle_get_nclx_color_profile");
        take(h.nclx_color_profile_free, "heif_nclx_color_profile_free");
        take(h.image_handle_get_width, "heif_image_handle_get_width");
        take(h.image_handle_get_height, "heif_image_handle_get_height");
        take(h.image_handle_get_ispe_width, "heif_image_handle_get_ispe_width");
        take(h.image_handle_get_ispe_height, "heif_image_handle_get_ispe_height");
        take(h.image_handle_has_alpha_channel, "heif_image_handle_has_alpha_channel");
        take(h.image_handle_is_premultiplied_alpha, "heif_image_handle_is_premultiplied_alpha");
        take(h.decode_image, "heif_decode_image");
        take(h.image_get_plane_readonly, "heif_image_get_plane_readonly");
        take(h.image_get_width, "heif_image_get_width");
        take(h.image_get_height, "heif_image_get_height");
        take(h.image_get_bits_per_pixel_range, "heif_image_get_bits_per_pixel_range");
        h.loaded = all;
        if (all) h.init(nullptr);  // kept for the life of the program
        return h;
    }();
    return library;
}


// Maps libheif's two-level error to ours. The code is looked at first and the subcode only for
// codes the switch does not settle: a memory allocation error stays OutOfMemory even if its
// subcode is the security limit, while invalid input with the subcode End_of_data becomes
// Truncated.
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

// The four deleters let unique_ptr free what libheif hands out through the loaded table.
// unique_ptr does not call them for null, so a failed call that left its result null needs no
// special case.
struct ContextFree {
    void operator()(heif_context* c) const { heif().context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif().image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif().image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif().decoding_options_free(o); }
};

// Reads the description from the handle and alters no pixels. An ICC profile wins: when the file's
// profile type is one of the two ICC kinds, the nclx box is not consulted, even if the profile
// then proves unusable. Whatever cannot be read leaves an empty description, not an error, so the
// picture itself still counts.
ColourDescription colourOf(const heif_image_handle* handle) {
    ColourDescription colour;
    const heif_color_profile_type type = heif().image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const std::size_t size = heif().image_handle_get_raw_color_profile_size(handle);
        // The size comes from the file, so it is bounded before memory is reserved for it. A
        // profile over the limit is left out whole, since a part of one would be useless.
        if (size > 0 && size <= kMaxIccBytes) {
            colour.icc.resize(size);
            // A failed read may leave the buffer zeroed or half filled; clearing it keeps that
            // from passing for a profile.
            if (heif().image_handle_get_raw_color_profile(handle, colour.icc.data()).code != heif_error_Ok) colour.icc.clear();
        }
        return colour;
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (heif().image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || nclx == nullptr) return colour;
    // BT.709 primaries are sRGB's; unspecified ones are taken to be.
    if (nclx->color_primaries != heif_color_primaries_ITU_R_BT_709_5 &&
        nclx->color_primaries != heif_color_primaries_unspecified) {
        ColourDescription::Primaries p;
        // x and y in pairs: red, green, blue, then the white point.
        p.xy = {nclx->color_primary_red_x,   nclx->color_primary_red_y,   nclx->color_primary_green_x,
                nclx->color_primary_green_y, nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                nclx->color_primary_white_x, nclx->color_primary_white_y};
        // The value keeps the numbering of nclx's transfer_characteristics; an unspecified curve
        // is given as 13, so that p.transfer does not hold the unspecified code.
        p.transfer = nclx->transfer_characteristics == heif_transfer_characteristic_unspecified
                         ? 13
                         : static_cast<int>(nclx->transfer_characteristics);
        colour.primaries = p;
    }
    // libheif allocated the box, and p holds copies of its numbers, so it can go now.
    heif().nclx_color_profile_free(nclx);
    return colour;
}

// Undoes the multiplication by alpha, rounding to nearest: colour 64 at alpha 128 gives (16320 +
// 64) / 128 = 128. Alpha 0 holds no colour to recover and would divide by zero. A colour above its
// alpha, which sound data do not have, is clamped: 200 at alpha 100 gives 510, which would wrap to
// 254 in a byte without the min.
std::uint8_t unpremultiplied(unsigned colour, unsigned alpha) {
    if (alpha == 0) return 0;
    return static_cast<std::uint8_t>(std::min(255u, (colour * 255u + alpha / 2) / alpha));
}

}  // namespace

// Goes from context to handle to decoded image, and leaves at the first failure with the reason in
// out.error. The unique_ptrs are declared in that order, so they are released in reverse, the
// context last.
void decodeHeif(std::span<const std::uint8_t> bytes, SourcePicture& out, SourceExtras& extras,
                const std::atomic<bool>* cancel) {
    out.format = SourceFormat::Heif;
    if (!heif().loaded) {
        out.error = PictureError::Unsupported;  // no libheif on this system
        return;
    }
    const std::unique_ptr<heif_context, ContextFree> context(heif().context_alloc());
    if (!context) {
        out.error = PictureError::OutOfMemory;
        return;
    }
    // The context refers to `bytes` instead of copying them, so they must stay valid until it is
    // freed at the end of this function.
    out.error = errorOf(heif().context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr));
    if (out.error != PictureError::None) return;
    heif_image_handle* primary = nullptr;
    out.error = errorOf(heif().context_get_primary_image_handle(context.get(), &primary));
    // Wrapped before the error is looked at, so that the return below releases whatever was handed
    // out; `image` is handled the same way.
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);
    if (out.error != PictureError::None) return;
    // The size after the file's rotations and crops. It stays in `out` even when the checks below
    // refuse the picture.
    out.width = heif().image_handle_get_width(handle.get());
    out.height = heif().image_handle_get_height(handle.get());
    // The coded size too: a crop may make a small picture of a huge one.
    out.error = checkPictureSize(out.width, out.height, std::nullopt);
    if (out.error == PictureError::None) {
        const int codedWidth = heif().image_handle_get_ispe_width(handle.get());
        const int codedHeight = heif().image_handle_get_ispe_height(handle.get());
        // Only TooLarge counts here; a coded size that is zero or negative does not refuse the
        // picture. A 100 x 100 crop of a 20000 x 20000 picture is refused: 400,000,000 pixels are
        // more than the 268,435,456 allowed.
        if (checkPictureSize(codedWidth, codedHeight, std::nullopt) == PictureError::TooLarge) out.error = PictureError::TooLarge;
    }
    if (out.error != PictureError::None) return;
    // The last look at the flag: once decode_image has begun, it and the copy run to their end.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        out.error = PictureError::Cancelled;
        return;
    }
    const bool alpha = heif().image_handle_has_alpha_channel(handle.get()) != 0;
    const bool premultiplied = alpha && heif().image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif().decoding_options_alloc());
    if (!options) {
        out.error = PictureError::OutOfMemory;
        return;
    }
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    out.error = errorOf(heif().decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                          options.get()));
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (out.error != PictureError::None) return;
    int stride = 0;
    const std::uint8_t* plane = heif().image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The loop below trusts out.width, out.height and one byte per sample, so an image that
    // differs from what its handle promised would be read out of bounds or as the wrong samples.
    if (plane == nullptr || heif().image_get_width(image.get(), heif_channel_interleaved) != out.width ||
        heif().image_get_height(image.get(), heif_channel_interleaved) != out.height ||
        heif().image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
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
        // Rows are `stride` bytes apart, which may be more than width times channels. The product
        // is widened first because padding can take it past int: 200,000,000 rows of 16 bytes are
        // 3,200,000,000.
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
            // libheif gives red first, a Picture holds blue first: pure red 255, 0, 0 is stored as
            // 0, 0, 255.
            to[0] = b;
            to[1] = g;
            to[2] = r;
        }
    }
    // Reached only with a finished picture; the earlier returns leave extras.colour as the caller
    // had it.
    extras.colour = colourOf(handle.get());
}

}  // namespace pivora::detail
