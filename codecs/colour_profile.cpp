// Colours of a tagged picture converted to sRGB with lcms2 (perceptual
// intent, as photo viewers show them). Every call has a context of its own,
// so lcms2's messages go nowhere and no state is shared between threads. A
// profile that is sRGB in all but its bytes is recognised by what it does:
// when a grid of colours comes back unchanged, nothing is converted.
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "codecs/source_decoders.h"

namespace pivora::detail {
namespace {

void quiet(cmsContext, cmsUInt32Number, const char*) {}

struct Context {
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    Context() {
        if (context) cmsSetLogErrorHandlerTHR(context, quiet);
    }
    ~Context() {
        if (context) cmsDeleteContext(context);
    }
};

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The transfer curve for an nclx number: the sRGB curve for sRGB and, since
// the pictures this path meets are shown on the same screens, for the video
// curves too (1, 6, 14, 15); a pure power for 4 (2.2) and 5 (2.8), linear
// light for 8. HDR curves (16, 18) cannot be shown in sRGB without a tone
// mapping: such a picture keeps its values.
cmsToneCurve* transferCurve(cmsContext context, int transfer) {
    switch (transfer) {
    case 1: case 6: case 13: case 14: case 15: {
        const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(context, 4, srgb);
    }
    case 4: return cmsBuildGamma(context, 2.2);
    case 5: return cmsBuildGamma(context, 2.8);
    case 8: return cmsBuildGamma(context, 1.0);
    default: return nullptr;
    }
}

Profile profileOf(cmsContext context, const ColourDescription& colour) {
    if (!colour.icc.empty()) {
        Profile profile(cmsOpenProfileFromMemTHR(context, colour.icc.data(), static_cast<cmsUInt32Number>(colour.icc.size())));
        if (profile && cmsGetColorSpace(profile.get()) != cmsSigRgbData) return nullptr;  // grey or CMYK: not for these pixels
        return profile;
    }
    if (!colour.primaries) return nullptr;
    const auto& xy = colour.primaries->xy;
    const cmsCIExyY white = {xy[6], xy[7], 1.0};
    const cmsCIExyYTRIPLE primaries = {{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
    cmsToneCurve* curve = transferCurve(context, colour.primaries->transfer);
    if (curve == nullptr) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile profile(cmsCreateRGBProfileTHR(context, &white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return profile;
}

// Whether the transform leaves every colour of a grid over the cube as it is.
bool changesNothing(void* transform) {
    constexpr int kSteps = 9;
    std::uint8_t grid[kSteps * kSteps * kSteps * 4], after[sizeof grid];
    std::size_t n = 0;
    for (int b = 0; b < kSteps; ++b)
        for (int g = 0; g < kSteps; ++g)
            for (int r = 0; r < kSteps; ++r) {
                const auto level = [](int step) { return static_cast<std::uint8_t>(std::min(255, step * 32)); };
                grid[n++] = level(b);
                grid[n++] = level(g);
                grid[n++] = level(r);
                grid[n++] = 255;
            }
    cmsDoTransform(transform, grid, after, kSteps * kSteps * kSteps);
    for (std::size_t i = 0; i < sizeof grid; i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(grid[i + c] - after[i + c]) > 1) return false;
        }
    }
    return true;
}

}  // namespace

bool convertToSrgb(Picture& picture, const ColourDescription& colour, const ParallelRows& parallel) {
    if (picture.empty() || (colour.icc.empty() && !colour.primaries)) return false;
    Context lcms;
    if (!lcms.context) return false;
    const Profile from = profileOf(lcms.context, colour);
    if (!from) return false;
    const Profile srgb(cmsCreate_sRGBProfileTHR(lcms.context));
    if (!srgb) return false;
    const bool alpha = picture.bitsPerPixel == 32;
    const cmsUInt32Number format = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
    // No cache: one transform serves several threads at once.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (alpha ? cmsFLAGS_COPY_ALPHA : 0);
    const Transform transform(
        cmsCreateTransformTHR(lcms.context, from.get(), format, srgb.get(), format, INTENT_PERCEPTUAL, flags));
    if (!transform) return false;
    {
        const Transform probe(cmsCreateTransformTHR(lcms.context, from.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8,
                                                    INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
        if (!probe || changesNothing(probe.get())) return false;
    }
    // Bands of rows, converted in place.
    constexpr int kBandRows = 64;
    const std::size_t bands = static_cast<std::size_t>((picture.height + kBandRows - 1) / kBandRows);
    const auto band = [&](std::size_t i) {
        const int first = static_cast<int>(i) * kBandRows;
        const int rows = std::min(kBandRows, picture.height - first);
        for (int y = first; y < first + rows; ++y)
            cmsDoTransform(transform.get(), picture.row(y), picture.row(y), static_cast<cmsUInt32Number>(picture.width));
    };
    if (parallel) parallel(bands, band);
    else for (std::size_t i = 0; i < bands; ++i) band(i);
    return true;
}

}  // namespace pivora::detail
