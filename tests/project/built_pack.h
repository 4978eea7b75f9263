#pragma once
// A pack built with the real encoders from sixteen full-size pictures made
// on the fly (a gradient and a slot's own shade, quick to encode), for the
// tests that open, rebuild and compare packs.
#include <cstdint>
#include <filesystem>

#include "builder/build_job.h"
#include "pack/pack_file.h"
#include "pack/pack_project.h"

namespace pivora::testing {

inline Picture gradientPicture(int slot) {
    Picture p = allocatePicture(kPictureWidth, kPictureHeight, 24);
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* row = p.row(y);
        for (int x = 0; x < p.width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(slot * 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(x * 255 / p.width);
            row[3 * x + 2] = static_cast<std::uint8_t>(y * 255 / p.height);
        }
    }
    return p;
}

inline std::u16string builtComment(int slot) { return u"comment " + std::u16string(1, static_cast<char16_t>(u'a' + slot)); }

// Builds the pack at `target`; its pictures come in one at a time, so no
// more of them are in memory than there are threads.
inline bool buildGradientPack(const std::filesystem::path& target, int quality, const LocalDate& date) {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Opened", u"Ann", quality);
    pack.date = date;
    for (int i = 0; i < kSlotCount; ++i) fillSlot(pack, i, Picture{}, builtComment(i));
    BuildOptions options;
    options.threads = 4;
    options.loadPicture = [](int slot, Picture& picture, Picture&) {
        picture = gradientPicture(slot);
        return true;
    };
    BuildResult result = runBuild(pack, target, options);
    finishPackFile(result, true);
    return result.fileWritten;
}

}  // namespace pivora::testing
