#pragma once
// One build: the 65 steps that turn a full pack into a pack file (see
// build_plan.h for the steps and how the work is shared out).
//
// The work runs on the work pool: on the thread that called runBuild and
// others, with a thread of its own for the disk. Before every piece of work
// the pause hook runs and then the cancel flag is tested: after a confirmed
// cancel no step starts, while a step in progress completes.
//
// The file is written beside the target as a temporary file (unnamed where
// the file system allows). An output that can write at any place (the file)
// takes each stream into its place as soon as the place is known, while
// others are still being encoded, and puts what it has on the disk meanwhile,
// so that little is left to write and sync when the encoding ends; the header
// block comes at step 33. One that only appends is written in file order by
// steps 33..65. When every step is done, the build syncs the file and hands
// it back, complete but not yet in the target's place: finishPackFile puts
// it there (a rename: the window thread does only that). A cancel (also one
// confirmed while the last step runs) or a failure leaves an earlier file at
// the target untouched and no partial or temporary file behind. The output
// is the same byte for byte whatever the number of threads.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "builder/build_plan.h"
#include "core/picture.h"
#include "imaging/image_encoding.h"
#include "pack/pack_project.h"
#include "pack/pack_writer.h"
#include "platform/clock.h"

namespace pivora {

enum class BuildFailure {
    None,
    CannotCreate,    // the pack file could not be created (its folder is missing or read-only, it names a folder, ...)
    CannotWrite,     // writing, flushing or putting the file in place failed (a full disk, ...)
    NotEveryStream,  // with StreamFailure::NoFile: an encoding gave no stream, so no file was made
    PictureMissing,  // a picture to load did not come, so no file was made
};
std::string_view buildFailureMessage(BuildFailure failure);

struct BuildResult {
    bool cancelled = false;    // a cancel was confirmed at some point of the build
    bool fileWritten = false;  // a complete pack file now stands at the output path (finishPackFile)
    BuildFailure failure = BuildFailure::None;
    std::string failureReason;  // the operating system's words, when it gave any
    int stepsDone = 0;          // steps announced (each ran to its end), 0..65
    std::array<EncodedSizes, kSlotCount> sizes{};
    std::array<bool, kSlotCount> largeFailed{};  // encoding gave no stream
    std::array<bool, kSlotCount> smallFailed{};
    std::array<bool, kSlotCount> pictureMissing{};  // the slots whose picture to load did not come
    // After every step: the complete file, on the disk, not yet in the
    // target's place (see finishPackFile).
    std::unique_ptr<PackOutput> completeFile;
};

using PictureEncoder = std::function<std::optional<JpegStream>(const Picture& picture, int quality)>;

// What an encoding that gives no stream means.
enum class StreamFailure {
    LengthZero,  // the stream is left out with length 0, and the build goes on
    NoFile,      // the build ends after the encoding with NotEveryStream (the command line's rule: a
                 // decoded picture fails to encode only when memory runs out)
};

struct BuildOptions {
    // Written by another thread (the window thread) when the user confirms a
    // cancel; read before every piece of work. May be null.
    const std::atomic<bool>* cancelRequested = nullptr;

    // Called before every piece of work, before the cancel test; it may block
    // (while the user answers the cancel question), and no work starts
    // meanwhile. Never called by two threads at once.
    std::function<void()> pause;

    // Told of each step in increasing order of step number, once the step and
    // every step before it have started, under the same exclusion as `pause`;
    // a step that was never told of counts as not done. Keep it short: other
    // work waits for it.
    std::function<void(const BuildStep&)> progress;

    // Threads; 0 means the processors this process may use. At most 32.
    int threads = 0;

    // The encoders; empty means the real full-size and reduced JPEG encoders.
    // They must be safe to call from several threads at once. With the
    // caller's, each of steps 1..32 is one piece of work, in step order.
    PictureEncoder encodeLarge;
    PictureEncoder encodeSmall;

    StreamFailure streamFailure = StreamFailure::LengthZero;

    // The local date written into the header, read when the header is
    // written; empty means the system clock.
    std::function<LocalDate()> clock;

    // Where the bytes go; null means a file replaced only when complete.
    std::function<std::unique_ptr<PackOutput>()> makeOutput;

    // Pictures that are still to be made when the build starts (the command
    // line decodes its files while the first ones are already encoded). When
    // set, the build's threads call it once for every slot, the pack's own
    // pictures are not read (its comments and header fields are), and it
    // puts the slot's picture into `picture` and gives true, or gives false
    // when there is none (an exception, or true with an empty picture, counts
    // as false). Called from several threads at once, each time for another
    // slot. A thread free to load a picture does so before it takes any
    // encoding (while there is room, see below), and neither the pause hook
    // nor a cancel holds loading back; no step is told of before every
    // picture is in, though the first are encoded meanwhile.
    // The streams and the file are the same whatever the order in which the
    // pictures arrive. When a picture does not come, no more encoding starts,
    // every other picture is still loaded (so that the caller can name each
    // one that failed), no step is told of and no file is made. A picture
    // loaded goes once its streams are made, and no more pictures are loaded
    // at once or held before their encoding than there are threads (one
    // more on several threads with an output that places its bytes: its
    // thread loads too).
    // `spare`, when not empty, is a picture that went (its streams made),
    // whose memory the loader may take for the new one (decodePictureFile's
    // spare) instead of fresh pages; what it leaves there goes.
    std::function<bool(int slot, Picture& picture, Picture& spare)> loadPicture;
    // What each picture to load costs, in any unit (the size of its file,
    // say): the dearest are loaded first, so that the last to come are quick
    // ones; all equal (zero), slot order.
    std::array<std::uint64_t, kSlotCount> loadCost{};
};

// Reads `pack` (which nobody may change meanwhile) and writes the pack file
// for `outputPath` (the caller has given it its extension), leaving it
// complete in result.completeFile. Blocks until the build ends.
BuildResult runBuild(const PackProject& pack, const std::filesystem::path& outputPath, const BuildOptions& options);

// The complete file that runBuild left takes the target's place
// (putInPlace; fileWritten, or CannotWrite), or is removed with the target
// left as it was, which counts as a cancel. Nothing when there is none.
void finishPackFile(BuildResult& result, bool putInPlace);

}  // namespace pivora
