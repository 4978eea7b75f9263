#include "builder/build_job.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "imaging/fifth_reduction.h"
#include "imaging/striped_jpeg.h"
#include "work/work_pool.h"

namespace pivora {

namespace {

// The reduction the encoder makes is the reduced picture a pack holds.
static_assert(kPictureWidth / kReductionFactor == kSmallPictureWidth &&
              kPictureHeight / kReductionFactor == kSmallPictureHeight);

using Stream = std::optional<JpegStream>;

// A stream the file can hold: not empty, its length fits the length tables.
Stream held(Stream stream) {
    if (stream && (stream->empty() || stream->size() > std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    return stream;
}

// An encoder that runs out of memory gives no stream, like any other failed
// encoding; the build goes on.
template <class Encode>
Stream guarded(Encode&& encode) {
    try {
        return held(encode());
    } catch (...) {
        return std::nullopt;
    }
}

// What the plan's items share. Each slot's fields are written by one item at
// a time, the plan's order sees to it, and the pool's hand-over publishes
// them to the items that wait for it.
struct Build {
    Build(const PackProject& pack, const BuildOptions& options, std::unique_ptr<PackOutput> output)
        : pack(pack), options(options), writer(std::move(output)) {}

    const PackProject& pack;
    const BuildOptions& options;
    BuildPlan plan;
    PackWriter writer;
    BuildFailure created = BuildFailure::None;  // an output that places its bytes is made before the encoding
    BuildFailure failure = BuildFailure::None;  // what stopped the work, when an item did

    std::array<Picture, kSlotCount> loaded;
    std::array<bool, kSlotCount> missing{};
    // Pictures that went, kept for loads not yet started (never more of
    // them), which take their memory.
    std::mutex spareMutex;
    std::vector<Picture> spares;
    int loadsToStart = kSlotCount;
    std::array<Stream, kSlotCount> large, small;
    std::array<EncodedSizes, kSlotCount> sizes{};
    std::atomic<int> streamsLeft{kEncodeStepCount};  // streams still being encoded
    std::array<Picture, kSlotCount> reduced;         // a reduction made in bands
    std::array<std::atomic<bool>, kSlotCount> bandFailed{};
    std::array<StripedJpegJob, kSlotCount> striped;
    std::array<bool, kSlotCount> stripedStarted{};
    // The slots whose kept streams were handed over (the pack holds them,
    // unchanged, for the whole build: they are never copied).
    std::array<bool, kSlotCount> keptUsed{};

    const Picture& picture(int slot) const {
        const auto s = slotIndex(slot);
        return options.loadPicture ? loaded[s] : pack.slots[s].picture;
    }
    int quality() const { return pack.quality; }
    bool callersEncoders() const { return options.encodeLarge || options.encodeSmall; }
    Stream encodeLarge(const Picture& p) const {
        return guarded([&] { return options.encodeLarge ? options.encodeLarge(p, quality()) : pivora::encodeLarge(p, quality()); });
    }
    Stream encodeSmall(const Picture& p) const {
        return guarded([&] { return options.encodeSmall ? options.encodeSmall(p, quality()) : pivora::encodeSmall(p, quality()); });
    }
};

// The bytes of a slot's stream, made or kept, or null when there are none.
const JpegStream* streamOf(const Build& b, PackStream kind, int slot) {
    const auto s = slotIndex(slot);
    if (b.keptUsed[s]) {
        const KeptStreams& kept = *b.pack.slots[s].kept;
        return kind == PackStream::Large ? &kept.large : &kept.small;
    }
    const Stream& stream = (kind == PackStream::Large ? b.large : b.small)[s];
    return stream ? &*stream : nullptr;
}

// The slot's kept streams stand for both of its encodings.
void keep(Build& b, int slot) {
    const auto s = slotIndex(slot);
    const KeptStreams& kept = *b.pack.slots[s].kept;
    b.keptUsed[s] = true;
    b.sizes[s] = {static_cast<std::uint32_t>(kept.small.size()), static_cast<std::uint32_t>(kept.large.size())};
    b.streamsLeft -= 2;
}

// A stream is made (or will never be).
void made(Build& b, PackStream kind, int slot, Stream stream) {
    const auto s = slotIndex(slot);
    const std::uint32_t size = stream ? static_cast<std::uint32_t>(stream->size()) : 0;
    (kind == PackStream::Large ? b.sizes[s].largeSize : b.sizes[s].smallSize) = size;
    (kind == PackStream::Large ? b.large : b.small)[s] = std::move(stream);
    --b.streamsLeft;
}

bool load(Build& b, int slot) {
    Picture& target = b.loaded[slotIndex(slot)];
    Picture spare;
    {
        const std::lock_guard lock(b.spareMutex);
        --b.loadsToStart;
        if (!b.spares.empty()) {
            spare = std::move(b.spares.back());
            b.spares.pop_back();
        }
    }
    bool ok = false;
    try {
        ok = b.options.loadPicture(slot, target, spare);
    } catch (...) {
        // A picture that could not be loaded, like any other.
    }
    ok = ok && !target.empty();  // an empty picture is none
    if (!ok) target = Picture{};
    b.missing[slotIndex(slot)] = !ok;
    return ok;  // false stops the encoding
}

// A loaded picture's streams are made: its memory waits for a load still to
// start, or goes.
void release(Build& b, int slot) {
    Picture picture = std::move(b.loaded[slotIndex(slot)]);
    b.loaded[slotIndex(slot)] = Picture{};
    const std::lock_guard lock(b.spareMutex);
    if (!picture.empty() && static_cast<int>(b.spares.size()) < b.loadsToStart) b.spares.push_back(std::move(picture));
}

// Both streams in one pass over the picture's rows.
void encodeBoth(Build& b, int slot) {
    const Picture& p = b.picture(slot);
    PackStreams streams;
    try {
        streams = encodeLargeAndSmall(p, b.quality());
    } catch (...) {
    }
    Stream small = held(std::move(streams.small));
    if (!small) small = b.encodeSmall(p);
    made(b, PackStream::Small, slot, std::move(small));
    made(b, PackStream::Large, slot, held(std::move(streams.large)));
}

// The reduced picture for the bands, the stripes of the full-size stream.
// Either that cannot be laid out is made whole by the item that ends it.
void split(Build& b, int slot) {
    const auto s = slotIndex(slot);
    const Picture& p = b.picture(slot);
    try {
        if (b.plan.bands[s] > 0 && p.width >= kReductionFactor && p.height >= kReductionFactor) {
            b.reduced[s] = allocatePicture(p.width / kReductionFactor, p.height / kReductionFactor, p.bitsPerPixel);
        }
        if (b.plan.stripes[s] > 0) b.stripedStarted[s] = b.striped[s].start(p, b.quality(), b.plan.stripes[s]);
    } catch (...) {
        // Memory is short: the streams are made whole.
    }
}

// Band `band` of the planned bands (fewer for a picture of fewer rows).
void reduceBand(Build& b, int slot, int band) {
    const auto s = slotIndex(slot);
    Picture& out = b.reduced[s];
    const int bands = std::min(b.plan.bands[s], out.height);
    if (out.empty() || band >= bands) return;
    const int height = out.height;
    if (!reduceBandByFive(b.picture(slot), out, height * band / bands, height * (band + 1) / bands)) b.bandFailed[s] = true;
}

// A band that failed fails the whole reduction: the reduced stream is then
// missing. One that could not be split is made the plain way.
void encodeReduced(Build& b, int slot) {
    const auto s = slotIndex(slot);
    Stream stream;
    if (b.reduced[s].empty()) {
        stream = b.encodeSmall(b.picture(slot));
    } else if (!b.bandFailed[s]) {
        stream = guarded([&] { return encodeJpeg(b.reduced[s], b.quality()); });
    }
    b.reduced[s] = Picture{};
    made(b, PackStream::Small, slot, std::move(stream));
}

void compressStripe(Build& b, int slot, int stripe) {
    const auto s = slotIndex(slot);
    if (b.stripedStarted[s] && stripe < b.striped[s].stripes()) b.striped[s].compress(stripe);
}

// Stripes that cannot be joined (a compressor set up otherwise than they
// need): the one-pass stream.
void join(Build& b, int slot) {
    const auto s = slotIndex(slot);
    Stream stream = b.stripedStarted[s] ? guarded([&] { return b.striped[s].join(); }) : std::nullopt;
    if (!stream) stream = b.encodeLarge(b.picture(slot));
    made(b, PackStream::Large, slot, std::move(stream));
}

// After the encoding: every stream there when the build needs them all,
// then the file made (an output that places its bytes was made before).
bool open(Build& b, const std::filesystem::path& target) {
    bool everyStream = true;
    for (int i = 0; i < kSlotCount; ++i)
        everyStream = everyStream && streamOf(b, PackStream::Large, i) && streamOf(b, PackStream::Small, i);
    if (b.options.streamFailure == StreamFailure::NoFile && !everyStream) {
        b.failure = BuildFailure::NotEveryStream;
        return false;
    }
    if (!b.writer.placesStreams() && !b.writer.create(target)) b.created = BuildFailure::CannotCreate;
    b.failure = b.created;
    return b.failure == BuildFailure::None;
}

// Steps 33..65: the header block, then each stream appended (or, placed
// already, only released). The first failed write ends the build.
bool save(Build& b, const WorkItem& item) {
    bool ok = !b.writer.failed();
    if (item.kind == WorkKind::Header) {
        const LocalDate date = b.pack.date ? *b.pack.date : b.options.clock ? b.options.clock() : localDate();
        ok = ok && b.writer.writeHeader(b.pack, b.sizes, date);
    } else {
        const PackStream kind = item.kind == WorkKind::SaveLarge ? PackStream::Large : PackStream::Small;
        const JpegStream* stream = streamOf(b, kind, item.slot);
        if (stream && !b.writer.placesStreams()) ok = ok && b.writer.append(*stream);
        (kind == PackStream::Large ? b.large : b.small)[slotIndex(item.slot)].reset();
    }
    if (!ok) b.failure = BuildFailure::CannotWrite;
    return ok;
}

// Streams go into their places on the disk's thread; a failure there is
// told at step 33. The file syncs only while streams are still encoded.
void placeOrSync(Build& b, const WorkItem& item) {
    if (item.kind == WorkKind::Sync) {
        if (b.streamsLeft > 0) b.writer.syncWhenDue();
        return;
    }
    const PackStream kind = item.kind == WorkKind::PlaceLarge ? PackStream::Large : PackStream::Small;
    if (const JpegStream* stream = streamOf(b, kind, item.slot)) b.writer.place(kind, item.slot, b.sizes, *stream);
}

// One item of the plan; false stops the work.
bool runItem(Build& b, const WorkItem& item, const std::filesystem::path& target) {
    const int slot = item.slot;
    switch (item.kind) {
        case WorkKind::Load: return load(b, slot);
        case WorkKind::Release: release(b, slot); break;
        case WorkKind::Large: made(b, PackStream::Large, slot, b.encodeLarge(b.picture(slot))); break;
        case WorkKind::Small: made(b, PackStream::Small, slot, b.encodeSmall(b.picture(slot))); break;
        case WorkKind::Both: encodeBoth(b, slot); break;
        case WorkKind::Split: split(b, slot); break;
        case WorkKind::Band: reduceBand(b, slot, item.piece); break;
        case WorkKind::EncodeReduced: encodeReduced(b, slot); break;
        case WorkKind::Stripe: compressStripe(b, slot, item.piece); break;
        case WorkKind::Join: join(b, slot); break;
        case WorkKind::Keep: keep(b, slot); break;
        case WorkKind::PlaceSmall: case WorkKind::PlaceLarge: case WorkKind::Sync: placeOrSync(b, item); break;
        case WorkKind::Open: return open(b, target);
        case WorkKind::Header: case WorkKind::SaveSmall: case WorkKind::SaveLarge: return save(b, item);
    }
    return true;
}

PlanInput planInput(const Build& b, int threads) {
    PlanInput in;
    in.threads = threads;
    in.callersEncoders = b.callersEncoders();
    in.picturesArrive = static_cast<bool>(b.options.loadPicture);
    in.placesStreams = b.writer.placesStreams();
    in.loadCost = b.options.loadCost;
    for (int i = 0; i < kSlotCount; ++i) in.kept[slotIndex(i)] = keepsStreamsAt(b.pack.slots[slotIndex(i)], b.quality());
    for (int i = 0; i < kSlotCount && !in.picturesArrive; ++i) {
        const Picture& p = b.picture(i);
        in.pictures[slotIndex(i)] = PictureShape{p.width, p.height, p.bitsPerPixel == 32};
    }
    return in;
}

StepHooks stepHooks(const BuildOptions& options) {
    StepHooks hooks{options.cancelRequested, options.pause, {}};
    if (options.progress) hooks.announce = [&options](int step) { options.progress(buildStep(step)); };
    return hooks;
}

bool cancelNow(const BuildOptions& options) {
    return options.cancelRequested != nullptr && options.cancelRequested->load();
}

// What the run left: the streams of steps announced (work that ran ahead of
// its step counts for nothing), the failure, or the complete file.
BuildResult resultOf(Build& b, const WorkOutcome& outcome) {
    BuildResult result;
    result.stepsDone = outcome.announced;
    result.pictureMissing = b.missing;
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = slotIndex(i);
        if (stepNumber(BuildStepKind::EncodeLarge, i) > outcome.announced) {
            b.large[s].reset();
            b.sizes[s].largeSize = 0;
        }
        if (stepNumber(BuildStepKind::EncodeSmall, i) > outcome.announced) {
            b.small[s].reset();
            b.sizes[s].smallSize = 0;
        }
        result.largeFailed[s] = outcome.announced >= kEncodeStepCount && b.sizes[s].largeSize == 0;
        result.smallFailed[s] = outcome.announced >= kEncodeStepCount && b.sizes[s].smallSize == 0;
    }
    result.sizes = b.sizes;
    result.cancelled = outcome.cancelled || cancelNow(b.options);  // also one confirmed during the last step
    if (std::find(b.missing.begin(), b.missing.end(), true) != b.missing.end()) {
        result.failure = BuildFailure::PictureMissing;
    } else if (!result.cancelled && outcome.halted) {
        result.failure = b.failure;
        result.failureReason = b.failure == BuildFailure::NotEveryStream ? std::string() : b.writer.reason();
    } else if (!result.cancelled) {
        result.completeFile = b.writer.finish();  // the flush and the sync, on the build's threads
        if (!result.completeFile) {
            result.failure = BuildFailure::CannotWrite;
            result.failureReason = b.writer.reason();
        }
    }
    return result;
}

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

// Plan, run, write.
BuildResult runBuild(const PackProject& pack, const std::filesystem::path& outputPath, const BuildOptions& options) {
    Build b(pack, options, options.makeOutput ? options.makeOutput() : replacementFileOutput());
    // An output that places its bytes is made now and takes the streams as
    // they come; a failure to make it is told after the encoding.
    if (b.writer.placesStreams() && !b.writer.create(outputPath)) b.created = BuildFailure::CannotCreate;
    const int threads = workThreadCount(options.threads, kEncodeStepCount);
    b.plan = planBuild(planInput(b, threads));

    std::vector<WorkTask> tasks;
    for (const WorkItem& item : b.plan.items) tasks.push_back(item.task);
    WorkRun run(
        std::move(tasks), stepHooks(options),
        [&](int i) { return runItem(b, b.plan.items[static_cast<std::size_t>(i)], outputPath); }, b.plan.room);
    return resultOf(b, run.runHere(threads));
}

void finishPackFile(BuildResult& result, bool putInPlace) {
    if (!result.completeFile) return;
    const std::unique_ptr<PackOutput> file = std::move(result.completeFile);
    if (!putInPlace) {
        file->abandon();
        result.cancelled = true;
        return;
    }
    if (!file->commit()) {
        result.failure = BuildFailure::CannotWrite;
        result.failureReason = file->reason();
        return;
    }
    result.fileWritten = true;
}

}  // namespace pivora
