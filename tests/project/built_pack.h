#pragma once
// A pack built with the real encoders from sixteen full-size pictures made
// on the fly (a gradient and a slot's own shade, quick to encode), for the
// tests that open, rebuild and compare packs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>

#include "builder/build_job.h"
#include "pack/pack_file.h"
#include "pack/pack_project.h"
#include "pack/pack_reader.h"
#include "tests/support/files.h"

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

// The streams of a pack file, as its tables place them.
struct Streams {
    std::array<Bytes, kSlotCount> small, large;
};
inline Streams streamsOf(const Bytes& file) {
    PackCheck check;
    EXPECT_EQ(checkPack(packSourceFromBytes(file), check), PackReadError::None);
    Streams out;
    for (std::size_t s = 0; s < kSlotCount; ++s) {
        const auto slice = [&](const StreamCheck& c) {
            return Bytes(file.begin() + static_cast<std::ptrdiff_t>(c.offset),
                         file.begin() + static_cast<std::ptrdiff_t>(c.offset + c.length));
        };
        out.small[s] = slice(check.small[s]);
        out.large[s] = slice(check.large[s]);
    }
    return out;
}

}  // namespace pivora::testing
