#pragma once
// Shared by the build tests: a private folder, small fake packs and encoders.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/build_job.h"
#include "pack/pack_file.h"
#include "pack/pack_project.h"
#include "platform/files.h"
#include "tests/support/files.h"

namespace pivora::testing {


// A pack of tiny pictures, each filled with its slot's number, for tests where
// only the sequence matters.
inline PackProject tinyPack() {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Tiny", u"Tester", 7);
    for (int i = 0; i < kSlotCount; ++i) {
        Picture p = allocatePicture(8, 4, i % 4 == 0 ? 32 : 24);
        std::fill_n(p.pixels.get(), p.byteCount(), static_cast<std::uint8_t>(i + 1));
        fillSlot(pack, i, std::move(p), u"comment " + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    }
    return pack;
}

// Small noisy pictures, a quarter of them with transparency, for the real
// encoders where the pictures' size does not matter.
inline PackProject smallNoisePack() {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Noise", u"Test", 7);
    std::mt19937 random(5);
    for (int i = 0; i < kSlotCount; ++i) {
        Picture p = allocatePicture(85, 60, i % 4 == 1 ? 32 : 24);
        for (std::size_t k = 0; k < p.byteCount(); ++k) p.pixels[k] = static_cast<std::uint8_t>(random());
        fillSlot(pack, i, std::move(p), u"noise");
    }
    return pack;
}

// A stream that tells which picture, which kind and which quality made it,
// with a length that differs from slot to slot.
inline std::optional<JpegStream> fakeStream(const Picture& picture, int quality, std::uint8_t kind) {
    const std::uint8_t value = picture.pixels[0];
    JpegStream s{0xFF, 0xD8, kind, value, static_cast<std::uint8_t>(quality)};
    s.resize(s.size() + value * 3u + kind, value);
    s.push_back(0xFF);
    s.push_back(0xD9);
    return s;
}

inline BuildOptions fakeOptions(int threads = 1) {
    BuildOptions options;
    options.threads = threads;
    options.encodeLarge = [](const Picture& p, int q) { return fakeStream(p, q, 'L'); };
    options.encodeSmall = [](const Picture& p, int q) { return fakeStream(p, q, 'S'); };
    options.clock = [] { return LocalDate{2025, 3, 7}; };
    return options;
}

// A build whose complete file takes the target's place at once, as the
// command line's does.
inline BuildResult build(const PackProject& pack, const std::filesystem::path& target, const BuildOptions& options) {
    BuildResult result = runBuild(pack, target, options);
    finishPackFile(result, true);
    return result;
}

// For builds whose pictures come in while they run (BuildOptions::loadPicture).

inline Picture copyOf(const Picture& picture) {
    Picture out = allocatePicture(picture.width, picture.height, picture.bitsPerPixel);
    std::memcpy(out.pixels.get(), picture.pixels.get(), picture.byteCount());
    return out;
}

// The same pack without its pictures: a build that loads them must not read the pack's.
inline PackProject withoutPictures(const PackProject& pack) {
    PackProject out;
    resetPack(out);
    out.title = pack.title;
    out.author = pack.author;
    out.packageType = pack.packageType;
    out.quality = pack.quality;
    for (int i = 0; i < kSlotCount; ++i) fillSlot(out, i, Picture{}, slotOf(pack, i).comment);
    return out;
}

// Hands out a pack's pictures (copies, or the pictures themselves when
// `consume`) in a random order. The build asks for the slots in order, as its
// threads come free, so a slot is held back only behind slots that are asked
// for while it waits: those of its window of `window` slots (the number of
// threads), each window in a random order of its own.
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
        for (int i = 0; i < kSlotCount; ++i) turnOf_[slotIndex(order[slotIndex(i)])] = i;
    }

    std::set<int> failing, throwing, empty;  // slots whose picture does not come (empty: true, but no picture)
    int cancelAt = -1;                // a cancel is confirmed when this slot comes in
    std::atomic<bool> cancel{false};

    bool load(int slot, Picture& picture) {
        std::unique_lock lock(mutex_);
        turnChanged_.wait(lock, [&] { return turn_ == turnOf_[slotIndex(slot)]; });
        ++turn_;
        ++asked_[slotIndex(slot)];
        turnChanged_.notify_all();
        if (slot == cancelAt) cancel = true;
        if (throwing.contains(slot)) throw std::runtime_error("no picture");
        if (failing.contains(slot)) return false;
        if (empty.contains(slot)) return true;
        Picture& given = slotOf(source_, slot).picture;
        picture = consume_ ? std::move(given) : copyOf(given);
        return true;
    }

    int arrived() const {
        std::lock_guard lock(mutex_);
        return turn_;
    }
    // How often each slot was asked for.
    std::array<int, kSlotCount> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    static std::array<int, kSlotCount> eachOnce() {
        std::array<int, kSlotCount> once;
        once.fill(1);
        return once;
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

inline BuildOptions loadingOptions(BuildOptions options, LateArrivals& arrivals, Told& told) {
    options.cancelRequested = &arrivals.cancel;
    options.loadPicture = [&arrivals](int slot, Picture& picture, Picture&) { return arrivals.load(slot, picture); };
    options.progress = [&arrivals, &told](const BuildStep& step) {
        std::lock_guard lock(told.mutex);
        if (told.steps.empty()) told.arrivedAtFirstStep = arrivals.arrived();
        told.steps.push_back(step.number);
    };
    return options;
}

// Builds `pack` with its pictures coming in late (`arrivals` over a copy
// without them) and checks that the file is `reference` and that every step
// was told of, in order, and only once every picture was in.
inline void expectLateBuildMakes(const std::vector<std::uint8_t>& reference, const PackProject& pack,
                                 LateArrivals& arrivals, const BuildOptions& base, const std::filesystem::path& target,
                                 const std::string& what) {
    Told told;
    const BuildResult result = build(withoutPictures(pack), target, loadingOptions(base, arrivals, told));
    ASSERT_TRUE(result.fileWritten) << what;
    EXPECT_EQ(fileBytes(target), reference) << what;
    std::vector<int> all(kBuildStepCount);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(told.steps, all) << what;
    EXPECT_EQ(told.arrivedAtFirstStep, kSlotCount) << what << ": a step was told of before every picture was in";
    EXPECT_EQ(result.stepsDone, kBuildStepCount) << what;
    EXPECT_EQ(arrivals.asked(), LateArrivals::eachOnce()) << what;
}

// The real replacing file as a build's output, with faults: a disk that is
// full after `room` bytes, an output that only appends (`places` false),
// syncs that fail (each one: those while streams are still being encoded and
// the final one), a write of the header block (the file's first 2377 bytes)
// or of any byte after it that fails. `abandoned` and `syncs` (when given)
// tell what the build did with it.
struct Faults {
    std::size_t room = SIZE_MAX;
    bool places = true;
    bool syncFails = false;
    bool headerFails = false;
    bool streamsFail = false;
};

class FaultyFile final : public PackOutput {
public:
    explicit FaultyFile(Faults faults, bool* abandoned = nullptr, std::atomic<int>* syncs = nullptr)
        : faults_(faults), abandoned_(abandoned), syncs_(syncs) {}
    bool create(const std::filesystem::path& target) override { return file_.create(target) == FileError::None; }
    bool write(std::span<const std::uint8_t> bytes) override {
        const std::uint64_t at = appended_;
        appended_ += bytes.size();
        return take(at, bytes.size()) && file_.write(bytes);
    }
    bool placesBytes() const override { return faults_.places; }
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return faults_.places && take(offset, bytes.size()) && file_.writeAt(offset, bytes);
    }
    bool syncSoFar() override {
        if (syncs_ != nullptr) ++*syncs_;
        return !faults_.syncFails && file_.syncSoFar();
    }
    bool finishWriting() override {
        if (syncs_ != nullptr) ++*syncs_;
        if (faults_.syncFails) return false;
        return file_.finishWriting() == FileError::None;
    }
    bool commit() override {
        if (faults_.syncFails) return finishWriting();  // committing syncs what was not synced yet
        return file_.commit() == FileError::None;
    }
    void abandon() override {
        if (abandoned_ != nullptr) *abandoned_ = true;
        file_.abandon();
    }

private:
    bool take(std::uint64_t offset, std::size_t size) {
        if (faults_.headerFails && offset < kHeaderBlockSize) return false;
        if (faults_.streamsFail && offset + size > kHeaderBlockSize) return false;
        if (size > faults_.room) return false;
        faults_.room -= size;
        return true;
    }

    ReplacementFile file_;
    Faults faults_;
    std::uint64_t appended_ = 0;
    bool* abandoned_;
    std::atomic<int>* syncs_;
};

}  // namespace pivora::testing
