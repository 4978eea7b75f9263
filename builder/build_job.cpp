#include "builder/build_job.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "imaging/fifth_reduction.h"
#include "imaging/image_encoding.h"
#include "imaging/striped_jpeg.h"
#include "pack/pack_file.h"
#include "platform/files.h"
#include "platform/thread_priority.h"

namespace pivora {

namespace {

// The reduction the encoder makes is the reduced picture a pack holds.
static_assert(kPictureWidth / kReductionFactor == kSmallPictureWidth &&
              kPictureHeight / kReductionFactor == kSmallPictureHeight);

constexpr int kMaxThreads = kEncodeStepCount;

// The default output: a file replaced only by a complete one.
class FileOutput final : public PackOutput {
public:
    BuildFailure create(const std::filesystem::path& target) override {
        return file_.create(target) == FileError::None ? BuildFailure::None : BuildFailure::CannotCreate;
    }
    bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }
    bool placesBytes() const override { return true; }
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return file_.writeAt(offset, bytes);
    }
    bool syncSoFar() override { return file_.syncSoFar(); }
    BuildFailure finishWriting() override {
        return file_.finishWriting() == FileError::None ? BuildFailure::None : BuildFailure::CannotWrite;
    }
    BuildFailure commit() override {
        return file_.commit() == FileError::None ? BuildFailure::None : BuildFailure::CannotWrite;
    }
    void abandon() override { file_.abandon(); }
    std::string reason() const override { return file_.reason(); }

private:
    ReplacementFile file_;
};

// Hands the pack-file writers' bytes to the output and remembers a failure.
class OutputSink final : public ByteSink {
public:
    explicit OutputSink(PackOutput& output) : output_(output) {}
    void append(std::span<const std::uint8_t> bytes) override {
        if (ok_) ok_ = output_.write(bytes);
    }
    bool ok() const { return ok_; }

private:
    PackOutput& output_;
    bool ok_ = true;
};

// Hands the pack-file writers' bytes to an output that places them, from
// `offset` on.
class PlacedSink final : public ByteSink {
public:
    PlacedSink(PackOutput& output, std::uint64_t offset) : output_(output), offset_(offset) {}
    void append(std::span<const std::uint8_t> bytes) override {
        if (ok_) ok_ = output_.writeAt(offset_, bytes);
        offset_ += bytes.size();
    }
    bool ok() const { return ok_; }

private:
    PackOutput& output_;
    std::uint64_t offset_;
    bool ok_ = true;
};

using Streams = std::array<std::optional<JpegStream>, kSlotCount>;

// Writes the streams into their places in the file while the others are
// still being encoded: the reduced streams once every one of them is made
// (they follow the header block, whose size is fixed), then each full-size
// stream once it and every one before it are made. The encoding threads only
// say what is made; a thread of its own writes, and while streams are still
// being encoded it also syncs what it has written every megabyte, since the
// sync at the end takes the longer the more it has to put on the disk,
// however long ago the bytes were written. Waiting on the disk so costs no
// encoding thread its time. The streams stay where they are (their steps
// release them); the header block, which holds every length, is left to step
// 33.
class StreamPlacer {
public:
    // Without an output nothing is written.
    StreamPlacer(PackOutput* output, const Streams& large, const Streams& small)
        : output_(output), large_(large), small_(small) {
        if (output_ == nullptr) return;
        try {
            writer_ = std::thread([this] { writeAsTheyCome(); });
        } catch (...) {
            // No thread: finish() writes everything at the end.
        }
    }
    ~StreamPlacer() { finish(); }

    // The full-size or reduced stream of `slot` is made, or will never be
    // (an encoding that gave none): called once for each, by the thread that
    // made it, after it is in its place in the arrays.
    void made(bool largeStream, int slot) {
        if (output_ == nullptr) return;
        std::lock_guard lock(mutex_);
        const auto s = static_cast<std::size_t>(slot);
        if (largeStream) {
            largeMade_[s] = true;
            ++largesMade_;
        }
        if (!largeStream && ++smallsMade_ == kSlotCount) {
            nextOffset_ = kHeaderBlockSize;
            for (const std::optional<JpegStream>& stream : small_) place(stream);
        }
        if (smallsMade_ == kSlotCount) {
            for (; nextLarge_ < kSlotCount && largeMade_[static_cast<std::size_t>(nextLarge_)]; ++nextLarge_) {
                place(large_[static_cast<std::size_t>(nextLarge_)]);
            }
        }
        wake_.notify_one();
    }

    // After the encoding: the streams placed are written (on this thread
    // when the writing thread could not be started). Nothing is read from the
    // arrays afterwards.
    void finish() {
        if (output_ == nullptr) return;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            finished_ = true;
        }
        wake_.notify_one();
        if (writer_.joinable()) {
            writer_.join();
        } else {
            writeAsTheyCome();
        }
    }

    // After finish: whether a write or sync failed.
    bool failed() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    struct Place {
        const JpegStream* stream = nullptr;
        std::uint64_t offset = 0;
    };

    // Under the lock: the stream's place is the next one; it joins the queue.
    void place(const std::optional<JpegStream>& stream) {
        if (!stream || stream->empty()) return;
        places_[static_cast<std::size_t>(queued_++)] = {&*stream, nextOffset_};
        nextOffset_ += stream->size();
    }

    // The writing thread: each stream placed, in turn; a sync every
    // megabyte while streams are still being encoded; until finish() and the
    // queue is empty.
    void writeAsTheyCome() {
        std::unique_lock lock(mutex_);
        for (;;) {
            bool ok = true;
            const bool encoding = !finished_ && (largesMade_ < kSlotCount || smallsMade_ < kSlotCount);
            if (failed_) {
                return;
            } else if (encoding && unsynced_ >= kSyncStep) {
                unsynced_ = 0;
                lock.unlock();
                ok = output_->syncSoFar();
                lock.lock();
            } else if (written_ < queued_) {
                const Place p = places_[static_cast<std::size_t>(written_)];
                lock.unlock();
                ok = output_->writeAt(p.offset, *p.stream);
                lock.lock();
                ++written_;
                unsynced_ += p.stream->size();
            } else if (finished_) {
                return;
            } else {
                wake_.wait(lock);
            }
            failed_ = failed_ || !ok;
        }
    }

    PackOutput* const output_;
    const Streams& large_;
    const Streams& small_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::array<bool, kSlotCount> largeMade_{};
    int smallsMade_ = 0, largesMade_ = 0;
    int nextLarge_ = 0;
    std::uint64_t nextOffset_ = 0;
    std::array<Place, 2 * kSlotCount> places_{};
    int queued_ = 0, written_ = 0;
    std::uint64_t unsynced_ = 0;  // bytes written since the last sync
    static constexpr std::uint64_t kSyncStep = 1 << 20;
    bool finished_ = false;
    bool failed_ = false;
    std::thread writer_;  // last: it starts once everything above is set up
};

// Serialises the pause hook, the cancel test and the announcement of each
// step, so that steps are announced in order and no work starts after a
// cancel.
class StepGate {
public:
    StepGate(const BuildOptions& options) : options_(options), holding_(static_cast<bool>(options.loadPicture)) {}

    // The number of the step the caller may now run, or 0 when every step
    // is taken or a cancel stopped them.
    int take() {
        std::lock_guard lock(mutex_);
        if (stopped_ || next_ > kBuildStepCount) return 0;
        if (!goOn()) return 0;
        started_[static_cast<std::size_t>(next_)] = true;
        announceStarted();
        return stopped_ ? 0 : next_ - 1;
    }

    // For the encoding steps, whose work the plan may hand out in another
    // order and in other pieces: a picture to load while any is left (with
    // no pause and no cancel test: loading is no step); otherwise, when the
    // plan has work ready, the pause hook and the cancel test, then plan.next
    // marks the steps that the work it picks starts; when its work waits for
    // pictures still being loaded, waiting for them. A step is announced once
    // it and every step before it have started (and every picture is in).
    // After a cancel only what is left of a step already announced is handed
    // out (plan.rest), since a step in progress completes; after a picture
    // that did not come, nothing but loading. False when there is nothing
    // (more) to do.
    template <class Plan, class Work>
    bool takeWork(Plan& plan, Work& work) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (plan.hasLoad()) {
                work = plan.nextLoad();
                return true;
            }
            if (missing_) return false;
            if (!stopped_) {
                if (!plan.hasWork()) return false;
                if (!plan.hasReadyWork()) {
                    arrival_.wait(lock);  // a picture still being loaded is the only work left
                    continue;
                }
                if (goOn()) {
                    work = plan.next(started_);
                    announceStarted();
                    return true;
                }
            }
            return plan.rest(next_ - 1, work);
        }
    }

    // A picture that was loaded (`ok`) or did not come. Once every picture is
    // in, the steps started meanwhile are announced.
    template <class Plan>
    void arrived(Plan& plan, int slot, bool ok) {
        std::lock_guard lock(mutex_);
        if (ok) {
            plan.arrived(slot);
        } else {
            missing_ = true;
        }
        if (++arrivals_ == kSlotCount && !missing_) {
            holding_ = false;
            if (!stopped_) announceStarted();
        }
        arrival_.notify_all();
    }

    // A picture did not come: the build makes no file.
    bool missing() const {
        std::lock_guard lock(mutex_);
        return missing_;
    }

    bool stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    // The steps announced so far: steps 1 .. taken().
    int taken() const {
        std::lock_guard lock(mutex_);
        return next_ - 1;
    }

private:
    // The pause hook, then the cancel test; false after a cancel.
    bool goOn() {
        if (options_.pause) options_.pause();
        if (options_.cancelRequested != nullptr && options_.cancelRequested->load()) {
            stopped_ = true;
            return false;
        }
        return true;
    }
    // Work that starts several steps at once (both streams of a picture)
    // announces each only while no cancel is confirmed: a step that was not
    // announced counts as not done, its stream is dropped.
    void announceStarted() {
        if (holding_) return;
        while (next_ <= kBuildStepCount && started_[static_cast<std::size_t>(next_)]) {
            if (options_.cancelRequested != nullptr && options_.cancelRequested->load()) {
                stopped_ = true;
                return;
            }
            if (options_.progress) {
                // Only telling of the step: a progress sink that fails (out of
                // memory for its text) must not end a pool thread, and with it
                // the program.
                try {
                    options_.progress(buildStep(next_));
                } catch (...) {
                }
            }
            ++next_;
        }
    }

    const BuildOptions& options_;
    mutable std::mutex mutex_;
    int next_ = 1;  // the next step to announce
    std::array<bool, kBuildStepCount + 1> started_{};
    bool stopped_ = false;
    // While pictures are being loaded: nothing is announced before every one
    // is in, and none that does not come stops the encoding.
    bool holding_ = false;
    bool missing_ = false;
    int arrivals_ = 0;
    std::condition_variable arrival_;
};

std::optional<JpegStream> encodeGuarded(const PictureEncoder& encoder, const Picture& picture, int quality) {
    try {
        std::optional<JpegStream> stream = encoder(picture, quality);
        if (stream && (stream->empty() || stream->size() > std::numeric_limits<std::uint32_t>::max())) {
            return std::nullopt;
        }
        return stream;
    } catch (...) {
        // An encoder that runs out of memory gives no stream, like any other
        // failed encoding; the build goes on.
        return std::nullopt;
    }
}

// Both streams of a picture in one pass, held to the same limits as any
// other encoding.
PackStreams encodeBoth(const Picture& picture, int quality) {
    try {
        PackStreams streams = encodeLargeAndSmall(picture, quality);
        for (std::optional<JpegStream>* s : {&streams.large, &streams.small}) {
            if (*s && ((*s)->empty() || (*s)->size() > std::numeric_limits<std::uint32_t>::max())) s->reset();
        }
        return streams;
    } catch (...) {
        return {};
    }
}

int threadCount(int asked) {
    int n = asked > 0 ? asked : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, kMaxThreads);
}

// One piece of encoding work.
struct EncodeWork {
    enum class Kind {
        Large,  // the full-size stream alone
        Both,   // both streams in one pass over the picture
        Small,  // the reduced stream alone, reduction and all
        Band,   // a band of the reduced picture; the band that ends it encodes it
        Stripe,  // a stripe of the full-size stream; the stripe that ends it joins it
        Load,   // the slot's picture, from BuildOptions::loadPicture
    };
    Kind kind = Kind::Large;
    int slot = 0;
    int piece = 0;  // the band or stripe
};

// The order in which the encoding work of the 32 streams is handed out.
//
// With encoders of the caller's, the work is the 32 steps in their order.
// With the real encoders the full-size encodings go first, the pictures with
// transparency (the slowest: flattening, and the Mitchell reduction) before
// the others. While the pictures behind one are work enough for the other
// threads for as long as it takes (one with transparency counting as two
// without), a picture is encoded in one pass that makes its reduced stream
// too (its rows are read once). From the first one for which that is no
// longer so, the pictures left are cut up, so that no thread stays idle while
// another ends a whole picture: their reductions into bands of rows, the
// thread finishing a picture's last band encoding its reduced stream, and
// their full-size streams, in slot order, into stripes of rows, compressed on
// their own and joined by the thread ending a picture's last stripe. Every
// band goes before any further stripe, so that the reduced streams, and with
// them the places of the full-size streams in the file, are known early; a
// picture's stripes go out before the next picture's. With one thread only
// the last picture is cut: its reduced stream first, then its full-size
// stream whole, while the file takes and syncs every other stream. The
// stripes joined are the one-pass stream and the bands of a reduction
// together are the whole reduction, byte for byte, so the streams are the
// same whatever the split.
//
// When the pictures are loaded in the build, loading them comes before any
// encoding, and the order above is that of the pictures that are in: a
// full-size encoding goes to the first ready picture in that order (slot
// order with the caller's encoders), so the streams are those of any other
// order.
class EncodePlan {
public:
    EncodePlan(const PackProject& pack, bool realEncoders, int threads, bool loading)
        : real_(realEncoders), threads_(threads), quality_(pack.quality), loading_(loading) {
        for (int i = 0; i < kSlotCount; ++i) {
            const auto s = static_cast<std::size_t>(i);
            pictures_[s] = loading ? &loaded_[s] : &pack.slots[s].picture;
            ready_[s] = !loading;
        }
        nextLoad_ = loading ? 0 : kSlotCount;
        largeOrder_.reserve(kSlotCount);  // no allocation under the gate's lock
        bandsPerReduction_ = std::clamp(threads_ / 2, 1, kMaxBands);
        stripesPerPicture_ = std::clamp(threads_, 2, kMaxStripes);
    }

    // Slot `slot`'s picture; read only once it is in.
    const Picture& picture(int slot) const { return *pictures_[static_cast<std::size_t>(slot)]; }

    // Loading, under the gate's lock: the next slot to load, and a slot whose
    // picture is now in. The loading thread alone writes loadTarget(slot)
    // before the slot arrives.
    bool hasLoad() const { return nextLoad_ < kSlotCount; }
    EncodeWork nextLoad() { return {EncodeWork::Kind::Load, nextLoad_++}; }
    Picture& loadTarget(int slot) { return loaded_[static_cast<std::size_t>(slot)]; }
    void arrived(int slot) { ready_[static_cast<std::size_t>(slot)] = true; }

    // Work left, whether or not its pictures are in.
    bool hasWork() const {
        if (largeOrder_.size() < static_cast<std::size_t>(kSlotCount)) return true;
        return hasReadyWork();
    }

    // Work that can start now.
    bool hasReadyWork() const {
        if (readyLarge() >= 0 || stripedLeft() >= 0 || bandsLeft() >= 0) return true;
        if (!real_) return largeOrder_.size() == static_cast<std::size_t>(kSlotCount) && nextSmall_ < largeOrder_.size();
        return false;
    }

    EncodeWork next(std::array<bool, kBuildStepCount + 1>& started) {
        const auto start = [&](int step) { started[static_cast<std::size_t>(step)] = true; };
        if (real_ && !cutting_) {
            if (const int slot = readyLarge(); slot >= 0 && !onePassFits(slot)) cutting_ = true;
        }
        if (const int slot = bandsLeft(); slot >= 0) {
            ensureReduction(slot);
            Reduction& r = reductions_[static_cast<std::size_t>(slot)];
            start(1 + kSlotCount + slot);
            if (r.reduced.empty()) {  // it could not be split: the reduced stream the plain way
                r.nextBand = r.bands;
                return {EncodeWork::Kind::Small, slot};
            }
            return {EncodeWork::Kind::Band, slot, r.nextBand++};
        }
        if (const int slot = stripedLeft(); slot >= 0) {
            return {EncodeWork::Kind::Stripe, slot, nextStripe_[static_cast<std::size_t>(slot)]++};
        }
        if (const int slot = readyLarge(); slot >= 0) {
            const auto s = static_cast<std::size_t>(slot);
            largeGiven_[s] = true;
            largeOrder_.push_back(slot);
            start(1 + slot);
            if (!real_) {
                readers_[s] = 2;  // this and the reduced stream's work
                return {EncodeWork::Kind::Large, slot};
            }
            if (!cutting_) {
                start(1 + kSlotCount + slot);
                onePass_[s] = true;
                readers_[s] = 1;
                return {EncodeWork::Kind::Both, slot};
            }
            ensureReduction(slot);
            if (threads_ == 1 || !striped_[s].start(picture(slot), quality_, stripesPerPicture_)) {
                return {EncodeWork::Kind::Large, slot};  // one thread, or it could not be cut: the plain way
            }
            stripeCount_[s] = striped_[s].stripes();
            readers_[s] += stripeCount_[s] - 1;
            nextStripe_[s] = 1;
            return {EncodeWork::Kind::Stripe, slot, 0};
        }
        if (!real_) {
            const int slot = largeOrder_[nextSmall_++];
            start(1 + kSlotCount + slot);
            return {EncodeWork::Kind::Small, slot};
        }
        return {};  // not reached: hasReadyWork() was true
    }

    // After a cancel: a stripe or band of a stream whose step is among steps
    // 1 .. announced, if one is left.
    bool rest(int announced, EncodeWork& work) {
        if (!real_) return false;
        for (const int slot : largeOrder_) {
            const auto s = static_cast<std::size_t>(slot);
            if (1 + slot > announced || nextStripe_[s] >= stripeCount_[s]) continue;
            work = {EncodeWork::Kind::Stripe, slot, nextStripe_[s]++};
            return true;
        }
        for (int slot = 0; slot < kSlotCount; ++slot) {
            Reduction& r = reductions_[static_cast<std::size_t>(slot)];
            if (1 + kSlotCount + slot > announced || r.nextBand >= r.bands || r.reduced.empty()) continue;
            work = {EncodeWork::Kind::Band, slot, r.nextBand++};
            return true;
        }
        return false;
    }

    // After a piece of work that read slot `slot`'s picture: a loaded
    // picture goes as soon as no work is left that reads it, on the thread
    // that did the last of it, so that it costs memory no longer than needed
    // and its release is shared out with the work.
    void doneReading(int slot) {
        const auto s = static_cast<std::size_t>(slot);
        if (loading_ && readers_[s].fetch_sub(1, std::memory_order_acq_rel) == 1) loaded_[s] = Picture{};
    }

    // Stripe `stripe` of slot `slot`'s full-size stream; when it was the
    // last to end, the stream, or nothing when the stripes could not make it.
    std::optional<std::optional<JpegStream>> makeStripe(int slot, int stripe) {
        StripedJpegJob& job = striped_[static_cast<std::size_t>(slot)];
        if (!job.compress(stripe)) return std::nullopt;
        return job.join();
    }

    // Band `band` of slot `slot`'s reduction: its source rows, and its rows of
    // the reduced picture.
    bool makeBand(int slot, int band) {
        Reduction& r = reductions_[static_cast<std::size_t>(slot)];
        const int height = r.reduced.height;
        return reduceBandByFive(picture(slot), r.reduced,
                                height * band / r.bands, height * (band + 1) / r.bands);
    }

    // After a band: whether it was the last, and then the reduced picture
    // (the caller encodes and then releases it). A band that failed fails the
    // whole reduction: the reduced stream is then missing.
    struct BandsDone {
        bool last = false;            // this was the reduction's last band
        Picture* reduced = nullptr;   // with the last one: the reduced picture, unless a band failed
    };
    BandsDone bandDone(int slot, bool made) {
        std::lock_guard lock(bandsMutex_);
        Reduction& r = reductions_[static_cast<std::size_t>(slot)];
        r.failed |= !made;
        if (++r.bandsDone < r.bands) return {};
        return {true, r.failed ? nullptr : &r.reduced};
    }

private:
    static constexpr int kMaxBands = 8;
    static constexpr int kMaxStripes = 16;

    struct Reduction {
        int bands = 0, nextBand = 0, bandsDone = 0;  // nextBand is under the gate's lock, bandsDone under bandsMutex_
        bool failed = false;
        Picture reduced;
    };

    // The first picture in, in the plan's order, whose full-size encoding
    // has not been handed out; -1 when there is none.
    int readyLarge() const {
        int plain = -1;
        for (int i = 0; i < kSlotCount; ++i) {
            const auto s = static_cast<std::size_t>(i);
            if (!ready_[s] || largeGiven_[s]) continue;
            // The transparent ones first, except where the order is the
            // steps' own or the pictures are cut up (in slot order, so that
            // the full-size streams can take their places in the file in turn).
            if (!real_ || threads_ == 1 || cutting_ || pictures_[s]->bitsPerPixel == 32) return i;
            if (plain < 0) plain = i;
        }
        return plain;
    }

    // Once the pictures are cut up: the first picture in, in slot order, that
    // is not made in one pass and whose reduction has bands to hand out (or
    // is still to be split into bands); -1 when there is none. The bands of
    // every picture go before the stripes, so that every reduced stream, and
    // with them the places of the full-size streams in the file, are soon
    // known.
    int bandsLeft() const {
        if (!cutting_) return -1;
        for (int i = 0; i < kSlotCount; ++i) {
            const auto s = static_cast<std::size_t>(i);
            if (!ready_[s] || onePass_[s]) continue;
            if (!reduced_[s] || reductions_[s].nextBand < reductions_[s].bands) return i;
        }
        return -1;
    }

    // The first slot whose full-size stream is being made in stripes and
    // has stripes left to hand out; -1 when there is none.
    int stripedLeft() const {
        for (const int slot : largeOrder_) {
            const auto s = static_cast<std::size_t>(slot);
            if (nextStripe_[s] < stripeCount_[s]) return slot;
        }
        return -1;
    }

    // Whether slot `slot`'s picture, the next whose full-size encoding is
    // handed out, is made in one pass: while the pictures behind it are work
    // enough for the other threads for as long as it takes. With one thread,
    // every picture but the last, whose reduced stream comes first, so that
    // the file can take and sync every other stream while its full-size
    // stream is encoded.
    bool onePassFits(int slot) const {
        const int behind = costBehind() - cost(slot);
        return threads_ == 1 ? behind > 0 : behind >= (threads_ - 1) * cost(slot);
    }

    // How long a picture's full-size encoding takes, in units of one
    // without transparency; a picture not yet in counts as one.
    int cost(int slot) const {
        const auto s = static_cast<std::size_t>(slot);
        return ready_[s] && pictures_[s]->bitsPerPixel == 32 ? 2 : 1;
    }
    // Of the pictures whose full-size encoding has not been handed out.
    int costBehind() const {
        int total = 0;
        for (int i = 0; i < kSlotCount; ++i) {
            if (!largeGiven_[static_cast<std::size_t>(i)]) total += cost(i);
        }
        return total;
    }

    // Under the gate's lock: the slot's reduction split into bands, once,
    // before the first of them or the slot's full-size work is handed out. Its
    // readers are the bands and one that holds the picture for the full-size
    // work, which adds the rest of its pieces.
    void ensureReduction(int slot) {
        const auto s = static_cast<std::size_t>(slot);
        if (reduced_[s]) return;
        reduced_[s] = true;
        splitReduction(slot);
        readers_[s] += reductions_[s].bands + 1;
    }

    void splitReduction(int slot) {
        Reduction& r = reductions_[static_cast<std::size_t>(slot)];
        const Picture& source = picture(slot);
        const int height = source.height / kReductionFactor;
        if (source.width >= kReductionFactor && height > 0) {
            r.reduced = allocatePicture(source.width / kReductionFactor, height, source.bitsPerPixel);
        }
        r.bands = r.reduced.empty() ? 1 : std::min(bandsPerReduction_, height);
    }

    const bool real_;
    const int threads_;
    const int quality_;
    const bool loading_;
    int bandsPerReduction_ = 1;
    int stripesPerPicture_ = 2;
    std::array<StripedJpegJob, kSlotCount> striped_;
    // Under the gate's lock: how many stripes the slot's stream is made of
    // (0 when it is not striped), and the next to hand out.
    std::array<int, kSlotCount> stripeCount_{}, nextStripe_{};
    // The pieces of work handed out that read the slot's picture and have not ended.
    std::array<std::atomic<int>, kSlotCount> readers_{};
    std::array<const Picture*, kSlotCount> pictures_{};
    std::array<Picture, kSlotCount> loaded_;
    std::array<bool, kSlotCount> ready_{};       // the picture is in
    std::array<bool, kSlotCount> largeGiven_{};  // its full-size encoding was handed out
    std::array<bool, kSlotCount> onePass_{};     // both its streams in one pass
    std::array<bool, kSlotCount> reduced_{};     // its reduction is split into bands
    // The pictures left are cut up: their reductions into bands, their
    // full-size streams into stripes.
    bool cutting_ = false;
    std::vector<int> largeOrder_;                // the slots in the order of their full-size encodings
    int nextLoad_ = 0;
    std::size_t nextSmall_ = 0;
    std::array<Reduction, kSlotCount> reductions_;
    std::mutex bandsMutex_;
};

}  // namespace

std::string_view buildFailureMessage(BuildFailure failure) {
    switch (failure) {
        case BuildFailure::None: return "the pack file was written";
        case BuildFailure::CannotCreate: return "the pack file could not be created";
        case BuildFailure::CannotWrite: return "the pack file could not be written";
        case BuildFailure::NotEveryStream: return "not every picture could be encoded, so no pack file was made";
        case BuildFailure::PictureMissing: return "not every picture could be read, so no pack file was made";
    }
    return "unknown failure";
}

BuildResult runBuild(const PackProject& pack, const std::filesystem::path& outputPath, const BuildOptions& options) {
    BuildResult result;
    const PictureEncoder& encodeLargeStream = options.encodeLarge ? options.encodeLarge : PictureEncoder(encodeLarge);
    const PictureEncoder& encodeSmallStream = options.encodeSmall ? options.encodeSmall : PictureEncoder(encodeSmall);
    const int quality = pack.quality;

    Streams large, small;
    StepGate gate(options);
    const int threads = threadCount(options.threads);
    const bool real = !options.encodeLarge && !options.encodeSmall;
    const bool loading = static_cast<bool>(options.loadPicture);
    EncodePlan plan(pack, real, threads, loading);
    std::array<bool, kSlotCount> missing{};  // each written by the thread that loads the slot

    // An output that places its bytes is made now and takes the streams as
    // they come; one that appends is made when the encoding is done. A
    // failure to create it is told then too, and nothing is placed.
    std::unique_ptr<PackOutput> output = options.makeOutput ? options.makeOutput() : std::make_unique<FileOutput>();
    const bool placing = output->placesBytes();
    BuildFailure created = BuildFailure::None;
    if (placing) created = output->create(outputPath);
    StreamPlacer placer(placing && created == BuildFailure::None ? output.get() : nullptr, large, small);

    // Steps 1..32. Each stream has one writer, the thread whose work makes
    // it, so the threads share nothing else but the gate and the plan;
    // joining them publishes the streams.
    auto encodeSteps = [&] {
        if (options.encodeBehindOtherThreads) lowerThisThreadsPriority();
        EncodeWork work;
        while (gate.takeWork(plan, work)) {
            const auto slot = static_cast<std::size_t>(work.slot);
            if (work.kind == EncodeWork::Kind::Load) {
                Picture& target = plan.loadTarget(work.slot);
                bool ok = false;
                try {
                    ok = options.loadPicture(work.slot, target);
                } catch (...) {
                    // Nothing may leave a pool thread: a picture that could
                    // not be loaded, like any other.
                }
                ok = ok && !target.empty();  // an empty picture is none
                if (!ok) target = Picture{};
                missing[slot] = !ok;
                gate.arrived(plan, work.slot, ok);
                continue;
            }
            const Picture& picture = plan.picture(work.slot);
            switch (work.kind) {
                case EncodeWork::Kind::Large:
                    large[slot] = encodeGuarded(encodeLargeStream, picture, quality);
                    placer.made(true, work.slot);
                    break;
                case EncodeWork::Kind::Both: {
                    PackStreams streams = encodeBoth(picture, quality);
                    large[slot] = std::move(streams.large);
                    small[slot] = std::move(streams.small);
                    if (!small[slot]) small[slot] = encodeGuarded(encodeSmallStream, picture, quality);
                    placer.made(false, work.slot);
                    placer.made(true, work.slot);
                    break;
                }
                case EncodeWork::Kind::Small:
                    small[slot] = encodeGuarded(encodeSmallStream, picture, quality);
                    placer.made(false, work.slot);
                    break;
                case EncodeWork::Kind::Stripe:
                    if (auto joined = plan.makeStripe(work.slot, work.piece)) {
                        large[slot] = std::move(*joined);
                        if (large[slot] && large[slot]->size() > std::numeric_limits<std::uint32_t>::max()) {
                            large[slot].reset();
                        }
                        // Stripes that cannot be joined (a compressor set up
                        // otherwise than they need): the one-pass stream.
                        if (!large[slot]) large[slot] = encodeGuarded(encodeLargeStream, picture, quality);
                        placer.made(true, work.slot);
                    }
                    break;
                case EncodeWork::Kind::Band: {
                    const auto done = plan.bandDone(work.slot, plan.makeBand(work.slot, work.piece));
                    if (done.reduced != nullptr) {
                        small[slot] = encodeGuarded(encodeJpeg, *done.reduced, quality);
                        *done.reduced = Picture{};
                    }
                    if (done.last) placer.made(false, work.slot);
                    break;
                }
                case EncodeWork::Kind::Load: break;  // above
            }
            plan.doneReading(work.slot);
        }
    };
    {
        std::vector<std::thread> pool;
        for (int i = 1; i < threads; ++i) {
            try {
                pool.emplace_back(encodeSteps);
            } catch (...) {
                break;  // fewer threads do the same work
            }
        }
        encodeSteps();
        for (std::thread& t : pool) t.join();
    }
    placer.finish();
    // After a cancel, the streams of steps never announced go: work that ran
    // ahead of its step counts for nothing.
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        if (1 + i > gate.taken()) large[s].reset();
        if (1 + kSlotCount + i > gate.taken()) small[s].reset();
    }
    result.stepsDone = gate.taken();
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        result.sizes[s].largeSize = large[s] ? static_cast<std::uint32_t>(large[s]->size()) : 0;
        result.sizes[s].smallSize = small[s] ? static_cast<std::uint32_t>(small[s]->size()) : 0;
    }
    result.pictureMissing = missing;
    if (gate.missing()) {
        // Nothing is created, nothing was announced.
        result.cancelled = gate.stopped() || (options.cancelRequested != nullptr && options.cancelRequested->load());
        result.failure = BuildFailure::PictureMissing;
        return result;
    }
    if (gate.stopped()) {
        // Nothing is created: an earlier file at the target stays as it was.
        result.cancelled = true;
        return result;
    }
    bool everyStream = true;
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        result.largeFailed[s] = !large[s];
        result.smallFailed[s] = !small[s];
        everyStream = everyStream && large[s] && small[s];
    }
    if (options.everyStreamOrNothing && !everyStream) {
        result.failure = BuildFailure::NotEveryStream;
        return result;
    }

    result.failure = placing ? created : output->create(outputPath);
    if (result.failure != BuildFailure::None) {
        result.failureReason = output->reason();
        return result;
    }

    OutputSink appended(*output);
    PlacedSink header(*output, 0);
    // With an output that places its bytes every stream is in its place by
    // now (each was made, so each was placed): the header block goes first in
    // the file, and the later steps only release the streams.
    const bool placeFailed = placing && placer.failed();
    while (const int number = gate.take()) {
        const BuildStep step = buildStep(number);
        const auto s = static_cast<std::size_t>(step.slot);
        switch (step.kind) {
            case BuildStepKind::SaveHeader:
                if (!placeFailed) {
                    ByteSink& to = placing ? static_cast<ByteSink&>(header) : appended;
                    writeHeaderBlock(to, pack, result.sizes, options.clock ? options.clock() : localDate());
                }
                break;
            case BuildStepKind::SaveSmall:
            case BuildStepKind::SaveLarge: {
                std::optional<JpegStream>& stream = (step.kind == BuildStepKind::SaveLarge ? large : small)[s];
                if (stream && !placing) writeImageData(appended, *stream);
                stream.reset();
                break;
            }
            default: break;
        }
        if (!appended.ok() || !header.ok() || placeFailed) {
            // The first failed write ends the build; no half-written file stays.
            result.stepsDone = gate.taken();
            result.failure = BuildFailure::CannotWrite;
            result.failureReason = output->reason();
            output->abandon();
            return result;
        }
    }
    result.stepsDone = gate.taken();
    // A cancel confirmed while the last step ran is a cancel too: the complete
    // file does not take the earlier one's place.
    if (gate.stopped() || (options.cancelRequested != nullptr && options.cancelRequested->load())) {
        result.cancelled = true;
        output->abandon();
        return result;
    }
    if (options.leaveCompleteFileToCaller) {
        // The flush and the sync happen here, on the build's thread; the
        // caller's thread only renames.
        result.failure = output->finishWriting();
        if (result.failure != BuildFailure::None) {
            result.failureReason = output->reason();
            output->abandon();
            return result;
        }
    }
    result.completeFile = std::move(output);
    if (!options.leaveCompleteFileToCaller) finishPackFile(result, true);
    return result;
}

void finishPackFile(BuildResult& result, bool putInPlace) {
    if (!result.completeFile) return;
    const std::unique_ptr<PackOutput> output = std::move(result.completeFile);
    if (!putInPlace) {
        output->abandon();
        result.cancelled = true;
        return;
    }
    result.failure = output->commit();
    if (result.failure != BuildFailure::None) {
        result.failureReason = output->reason();
        return;
    }
    result.fileWritten = true;
}

}  // namespace pivora
