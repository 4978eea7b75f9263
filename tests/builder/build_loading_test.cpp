// Builds whose pictures come in while the build runs (BuildOptions::loadPicture),
// as the command line's, which decodes them on the build's threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/build_job.h"
#include "tests/builder/build_test_support.h"

namespace pivora {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

Picture copyOf(const Picture& picture) {
    Picture out = allocatePicture(picture.width, picture.height, picture.bitsPerPixel);
    std::memcpy(out.pixels.get(), picture.pixels.get(), picture.byteCount());
    return out;
}

// Pictures a quarter of which have transparency: tiny ones of noise, or
// full-size gradients (the real shape of the work, quick to encode).
PackProject arrivalsPack(bool large) {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Arrivals", u"Test", 7);
    std::mt19937 random(11);
    for (int i = 0; i < kSlotCount; ++i) {
        const int width = large ? kPictureWidth : 85, height = large ? kPictureHeight : 60;
        Picture p = allocatePicture(width, height, i % 4 == 2 ? 32 : 24);
        if (large) {
            const int bpp = p.bytesPerPixel();
            for (int y = 0; y < p.height; ++y) {
                std::uint8_t* row = p.row(y);
                for (int x = 0; x < p.width; ++x) {
                    row[x * bpp + 0] = static_cast<std::uint8_t>(x * 255 / p.width);
                    row[x * bpp + 1] = static_cast<std::uint8_t>((y + 97 * i) * 255 / p.height);
                    row[x * bpp + 2] = static_cast<std::uint8_t>(i * 16);
                    if (bpp == 4) row[x * bpp + 3] = static_cast<std::uint8_t>(x < p.width / 4 ? 0 : 200);
                }
            }
        } else {
            for (std::size_t k = 0; k < p.byteCount(); ++k) p.pixels[k] = static_cast<std::uint8_t>(random());
        }
        fillSlot(pack, i, std::move(p), u"slot " + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    }
    return pack;
}

// The same pack without its pictures: a build that loads them must not read the pack's.
PackProject withoutPictures(const PackProject& pack) {
    PackProject out;
    resetPack(out);
    setHeaderFields(out, u"Arrivals", u"Test", pack.quality);
    for (int i = 0; i < kSlotCount; ++i) fillSlot(out, i, Picture{}, pack.slots[static_cast<std::size_t>(i)].comment);
    return out;
}

// Hands out a pack's pictures (copies, or the pictures themselves when
// `consume`) in a random order. The build asks for
// the slots in order, as its threads come free, so a slot is held back only
// behind slots that are asked for while it waits: those of its window of
// `window` slots (the threads' number), each window in a random order of its own.
class LateArrivals {
public:
    LateArrivals(PackProject& source, int window, unsigned seed, bool consume = false)
        : source_(source), consume_(consume) {
        std::mt19937 random(seed);
        std::vector<int> order;
        for (int first = 0; first < kSlotCount; first += window) {
            std::vector<int> group(static_cast<std::size_t>(std::min(window, kSlotCount - first)));
            std::iota(group.begin(), group.end(), first);
            std::shuffle(group.begin(), group.end(), random);
            order.insert(order.end(), group.begin(), group.end());
        }
        for (int i = 0; i < kSlotCount; ++i) turnOf_[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = i;
    }

    std::set<int> failing, throwing;  // slots whose picture does not come
    int cancelAt = -1;                // a cancel is confirmed when this slot comes in
    std::atomic<bool> cancel{false};

    bool load(int slot, Picture& picture) {
        std::unique_lock lock(mutex_);
        turnChanged_.wait(lock, [&] { return turn_ == turnOf_[static_cast<std::size_t>(slot)]; });
        ++turn_;
        ++asked_[static_cast<std::size_t>(slot)];
        turnChanged_.notify_all();
        if (slot == cancelAt) cancel = true;
        if (throwing.contains(slot)) throw std::runtime_error("no picture");
        if (failing.contains(slot)) return false;
        Picture& given = source_.slots[static_cast<std::size_t>(slot)].picture;
        picture = consume_ ? std::move(given) : copyOf(given);
        return true;
    }

    int arrived() const {
        std::lock_guard lock(mutex_);
        return turn_;
    }
    std::array<int, kSlotCount> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    PackProject& source_;
    const bool consume_;
    std::array<int, kSlotCount> turnOf_{};
    std::array<int, kSlotCount> asked_{};
    int turn_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable turnChanged_;
};

// What a build that loads its pictures told of, and when.
struct Told {
    std::mutex mutex;
    std::vector<int> steps;
    int arrivedAtFirstStep = -1;
};

BuildOptions loadingOptions(BuildOptions options, LateArrivals& arrivals, Told& told) {
    options.cancelRequested = &arrivals.cancel;
    options.loadPicture = [&arrivals](int slot, Picture& picture) { return arrivals.load(slot, picture); };
    options.progress = [&arrivals, &told](const BuildStep& step) {
        std::lock_guard lock(told.mutex);
        if (told.steps.empty()) told.arrivedAtFirstStep = arrivals.arrived();
        told.steps.push_back(step.number);
    };
    return options;
}

// Pictures that come in late and out of order make the file that the same
// pictures make when they are all there from the start, for every number of
// threads, with the real encoders (tiny pictures, and once full-size ones
// shared out as on a machine with fifteen cores) and with the caller's own.
TEST(LoadingBuild, PicturesComingInLateInARandomOrderMakeTheSameBytes) {
    TempFolder folder;
    PackProject tiny = arrivalsPack(false);
    PackProject large = arrivalsPack(true);
    struct Case {
        const char* name;
        PackProject& pack;
        bool fakeEncoders;
        std::vector<int> threads;
        std::vector<unsigned> seeds;
    };
    const Case cases[] = {
        {"tiny pictures, real encoders", tiny, false, {1, 2, 3, 5, 8, 15, 16, 32}, {1, 2, 3}},
        {"tiny pictures, the caller's encoders", tiny, true, {1, 3, 16}, {4, 5}},
        {"full-size pictures, real encoders", large, false, {15}, {6}},
    };
    for (const Case& c : cases) {
        const BuildOptions base = c.fakeEncoders ? testing::fakeOptions(1) : [] {
            BuildOptions o;
            o.clock = [] { return LocalDate{2025, 3, 7}; };
            return o;
        }();
        ASSERT_TRUE(runBuild(c.pack, folder / "reference.tovi", base).fileWritten) << c.name;
        const std::vector<std::uint8_t> reference = readBytes(folder / "reference.tovi");
        const PackProject empty = withoutPictures(c.pack);
        for (const int threads : c.threads) {
            for (const unsigned seed : c.seeds) {
                const std::string what =
                    std::string(c.name) + ", " + std::to_string(threads) + " threads, seed " + std::to_string(seed);
                // The full-size pictures are built with once: they are handed over, not copied.
                LateArrivals arrivals(c.pack, std::min(threads, kSlotCount), seed, &c.pack == &large);
                Told told;
                BuildOptions options = loadingOptions(base, arrivals, told);
                options.threads = threads;
                const BuildResult result = runBuild(empty, folder / "late.tovi", options);
                ASSERT_TRUE(result.fileWritten) << what;
                EXPECT_EQ(readBytes(folder / "late.tovi"), reference) << what;
                std::vector<int> all(kBuildStepCount);
                std::iota(all.begin(), all.end(), 1);
                EXPECT_EQ(told.steps, all) << what;
                EXPECT_EQ(told.arrivedAtFirstStep, kSlotCount) << what << ": a step was told of before every picture was in";
                EXPECT_EQ(result.stepsDone, kBuildStepCount) << what;
                EXPECT_EQ(arrivals.asked(), (std::array<int, kSlotCount>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}))
                    << what;
            }
        }
    }
}

// A picture that does not come (its loader gives false or throws) makes no
// file: an earlier one stays, no step is told of, and every other picture is
// still asked for, once, so that the caller can name each bad one. A cancel
// confirmed while pictures come in stops the build before its first step.
TEST(LoadingBuild, APictureThatDoesNotComeOrACancelMakesNoFileAndTellsOfNoStep) {
    TempFolder folder;
    PackProject pack = arrivalsPack(false);
    const PackProject empty = withoutPictures(pack);
    struct Case {
        const char* name;
        std::set<int> failing, throwing;
        int cancelAt;
    };
    const Case cases[] = {
        {"slot 4 cannot be read", {4}, {}, -1},
        {"the first and the last cannot be read", {0, 15}, {}, -1},
        {"the loader of slot 9 throws", {}, {9}, -1},
        {"one fails, one throws", {2}, {11}, -1},
        {"a cancel when slot 5 comes in", {}, {}, 5},
        {"a cancel and a bad picture", {7}, {}, 3},
    };
    const std::filesystem::path target = folder / "earlier.tovi";
    for (const Case& c : cases) {
        for (const int threads : {1, 4, 16}) {
            const std::string what = std::string(c.name) + ", " + std::to_string(threads) + " threads";
            writeBytes(target, "an earlier pack");
            LateArrivals arrivals(pack, std::min(threads, kSlotCount), 7);
            arrivals.failing = c.failing;
            arrivals.throwing = c.throwing;
            arrivals.cancelAt = c.cancelAt;
            Told told;
            BuildOptions options = loadingOptions(BuildOptions{}, arrivals, told);
            options.threads = threads;
            const BuildResult result = runBuild(empty, target, options);

            std::array<bool, kSlotCount> missing{};
            for (const int s : c.failing) missing[static_cast<std::size_t>(s)] = true;
            for (const int s : c.throwing) missing[static_cast<std::size_t>(s)] = true;
            const bool anyMissing = !c.failing.empty() || !c.throwing.empty();
            EXPECT_EQ(result.failure, anyMissing ? BuildFailure::PictureMissing : BuildFailure::None) << what;
            EXPECT_EQ(result.pictureMissing, missing) << what;
            EXPECT_EQ(result.cancelled, c.cancelAt >= 0) << what;
            EXPECT_FALSE(result.fileWritten) << what;
            EXPECT_EQ(result.stepsDone, 0) << what;
            for (const EncodedSizes& s : result.sizes) EXPECT_EQ(s.largeSize + s.smallSize, 0u) << what;
            EXPECT_TRUE(told.steps.empty()) << what;
            EXPECT_EQ(arrivals.asked(), (std::array<int, kSlotCount>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}))
                << what;
            EXPECT_EQ(readBytes(target).size(), 15u) << what;
            EXPECT_EQ(folder.names(), (std::set<std::string>{"earlier.tovi"})) << what;
        }
    }
}

}  // namespace
}  // namespace pivora
