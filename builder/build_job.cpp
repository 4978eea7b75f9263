#include "builder/build_job.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "imaging/image_encoding.h"
#include "pack/pack_file.h"
#include "platform/files.h"
#include "platform/thread_priority.h"

namespace pivora {

namespace {

// The reduction the encoder makes is the reduced picture a pack holds.
static_assert(kPictureWidth / kReductionFactor == kSmallPictureWidth &&
              kPictureHeight / kReductionFactor == kSmallPictureHeight);

constexpr int kHeaderStep = kEncodeStepCount + 1;
constexpr int kMaxThreads = kEncodeStepCount;

// The default output: a file replaced only by a complete one.
class FileOutput final : public PackOutput {
public:
    BuildFailure create(const std::filesystem::path& target) override {
        return file_.create(target) == FileError::None ? BuildFailure::None : BuildFailure::CannotCreate;
    }
    bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }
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

// Serialises the pause hook, the cancel test and the announcement of each
// step, so that steps are announced in order and none starts after a cancel.
class StepGate {
public:
    StepGate(const BuildOptions& options) : options_(options) {}

    // The number of the step the caller may now run, or 0 when the steps up
    // to `last` are all taken or a cancel stopped them.
    int take(int last) {
        std::lock_guard lock(mutex_);
        if (stopped_ || next_ > last) return 0;
        if (options_.pause) options_.pause();
        if (options_.cancelRequested != nullptr && options_.cancelRequested->load()) {
            stopped_ = true;
            return 0;
        }
        const int number = next_++;
        ++taken_;
        if (options_.progress) {
            // Only telling of the step: a progress sink that fails (out of
            // memory for its text) must not end a pool thread, and with it
            // the program.
            try {
                options_.progress(buildStep(number));
            } catch (...) {
            }
        }
        return number;
    }

    bool stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    int taken() const {
        std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    const BuildOptions& options_;
    mutable std::mutex mutex_;
    int next_ = 1;
    int taken_ = 0;
    bool stopped_ = false;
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

}  // namespace

BuildStep buildStep(int number) {
    if (number >= 1 && number <= kSlotCount) return {number, BuildStepKind::EncodeLarge, number - 1};
    if (number <= 2 * kSlotCount) return {number, BuildStepKind::EncodeSmall, number - 1 - kSlotCount};
    if (number == kHeaderStep) return {number, BuildStepKind::SaveHeader, -1};
    if (number <= kHeaderStep + kSlotCount) return {number, BuildStepKind::SaveSmall, number - 1 - kHeaderStep};
    return {number, BuildStepKind::SaveLarge, number - 1 - kHeaderStep - kSlotCount};
}

std::string_view buildFailureMessage(BuildFailure failure) {
    switch (failure) {
        case BuildFailure::None: return "the pack file was written";
        case BuildFailure::CannotCreate: return "the pack file could not be created";
        case BuildFailure::CannotWrite: return "the pack file could not be written";
        case BuildFailure::NotEveryStream: return "not every picture could be encoded, so no pack file was made";
    }
    return "unknown failure";
}

BuildResult runBuild(const PackProject& pack, const std::filesystem::path& outputPath, const BuildOptions& options) {
    BuildResult result;
    const PictureEncoder& encodeLargeStream = options.encodeLarge ? options.encodeLarge : PictureEncoder(encodeLarge);
    const PictureEncoder& encodeSmallStream = options.encodeSmall ? options.encodeSmall : PictureEncoder(encodeSmall);
    const int quality = pack.quality;

    std::array<std::optional<JpegStream>, kSlotCount> large;
    std::array<std::optional<JpegStream>, kSlotCount> small;
    StepGate gate(options);

    // With the real encoders, step 1 + i makes both streams of slot i in one
    // pass over its picture (the reduced one computed from the rows as they
    // go by) and holds the reduced stream until step 17 + i, which hands it
    // over once step 1 + i has finished, or encodes it the plain way when the
    // pass could not make it.
    const bool fused = !options.encodeLarge && !options.encodeSmall;
    std::array<std::optional<JpegStream>, kSlotCount> held;
    std::array<bool, kSlotCount> largeDone{};
    std::mutex heldMutex;
    std::condition_variable largeFinished;

    // Steps 1..32. Each step fills only its own stream (and a fused step the
    // held one, under heldMutex), so the threads share nothing else but the
    // gate; joining them publishes the streams.
    auto encodeSteps = [&] {
        if (options.encodeBehindOtherThreads) lowerThisThreadsPriority();
        while (const int number = gate.take(kEncodeStepCount)) {
            const BuildStep step = buildStep(number);
            const auto slot = static_cast<std::size_t>(step.slot);
            const Picture& picture = pack.slots[slot].picture;
            if (step.kind == BuildStepKind::EncodeLarge) {
                if (!fused) {
                    large[slot] = encodeGuarded(encodeLargeStream, picture, quality);
                    continue;
                }
                PackStreams streams = encodeBoth(picture, quality);
                large[slot] = std::move(streams.large);
                std::lock_guard lock(heldMutex);
                held[slot] = std::move(streams.small);
                largeDone[slot] = true;
                largeFinished.notify_all();
            } else if (fused) {
                {
                    std::unique_lock lock(heldMutex);
                    largeFinished.wait(lock, [&] { return largeDone[slot]; });
                    small[slot] = std::move(held[slot]);
                    held[slot].reset();
                }
                if (!small[slot]) small[slot] = encodeGuarded(encodeSmallStream, picture, quality);
            } else {
                small[slot] = encodeGuarded(encodeSmallStream, picture, quality);
            }
        }
    };
    {
        std::vector<std::thread> pool;
        const int threads = threadCount(options.threads);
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
    // Reduced streams whose steps were never taken (after a cancel) go now.
    for (std::optional<JpegStream>& h : held) h.reset();
    result.stepsDone = gate.taken();
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        result.sizes[s].largeSize = large[s] ? static_cast<std::uint32_t>(large[s]->size()) : 0;
        result.sizes[s].smallSize = small[s] ? static_cast<std::uint32_t>(small[s]->size()) : 0;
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

    std::shared_ptr<PackOutput> output = options.makeOutput ? options.makeOutput() : std::make_unique<FileOutput>();
    result.failure = output->create(outputPath);
    if (result.failure != BuildFailure::None) {
        result.failureReason = output->reason();
        return result;
    }

    OutputSink sink(*output);
    while (const int number = gate.take(kBuildStepCount)) {
        const BuildStep step = buildStep(number);
        const auto slot = static_cast<std::size_t>(step.slot);
        switch (step.kind) {
            case BuildStepKind::SaveHeader:
                writeHeaderBlock(sink, pack, result.sizes, options.clock ? options.clock() : localDate());
                break;
            case BuildStepKind::SaveSmall:
                if (small[slot]) writeImageData(sink, *small[slot]);
                small[slot].reset();
                break;
            case BuildStepKind::SaveLarge:
                if (large[slot]) writeImageData(sink, *large[slot]);
                large[slot].reset();
                break;
            default: break;
        }
        if (!sink.ok()) {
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
    const std::shared_ptr<PackOutput> output = std::move(result.completeFile);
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
