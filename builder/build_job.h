#pragma once
// One build: the 65 steps that turn a full pack into a pack file.
//
//   steps  1..16  encode the full-size stream of slot 0..15
//   steps 17..32  encode the reduced stream of slot 0..15
//   step  33      write the header block
//   steps 34..49  write the reduced stream of slot 0..15, then release it
//   steps 50..65  write the full-size stream of slot 0..15, then release it
//
// The 32 encodings run on a pool of threads; the steps 33..65 run on the
// thread that called runBuild. Before every piece of work the pause hook runs
// and then the cancel flag is tested: after a confirmed cancel no step
// starts, while a step in progress completes.
//
// The file is written beside the target as a temporary file (unnamed where
// the file system allows) and renamed over it only when the last byte is
// written and on the disk. The length tables precede the streams in the file,
// so the header block can only be written once every stream is encoded; an
// output that can write at any place (the file) takes each stream into its
// place as soon as that place is known, while others are still being encoded,
// and the header block last, at step 33, and puts what it has on the disk
// while streams are still being encoded, so that little is left to write and
// sync when the encoding ends; one that only appends is written in file order
// by the steps 33..65. A cancel (also one confirmed while the last step runs)
// or a failure leaves an earlier file at the target untouched and no partial
// or temporary file behind. The output is the same byte for byte whatever the
// number of threads.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/build_plan.h"
#include "imaging/image_encoding.h"
#include "pack/pack_project.h"
#include "platform/clock.h"
#include "platform/picture.h"

namespace pivora {

enum class BuildFailure {
    None,
    CannotCreate,  // the pack file could not be created (its folder is missing or read-only, it names a folder, ...)
    CannotWrite,   // writing, flushing or putting the file in place failed (a full disk, ...)
    NotEveryStream,  // with everyStreamOrNothing: an encoding gave no stream, so no file was made
    PictureMissing,  // with loadPicture: a picture could not be loaded, so no file was made
};
std::string_view buildFailureMessage(BuildFailure failure);

class PackOutput;

struct BuildResult {
    bool cancelled = false;    // a cancel was confirmed at some point of the build
    bool fileWritten = false;  // a complete pack file now stands at the output path
    BuildFailure failure = BuildFailure::None;
    std::string failureReason;  // the operating system's words, when it gave any
    int stepsDone = 0;          // steps announced (each ran to its end), 0..65
    std::array<EncodedSizes, kSlotCount> sizes{};
    std::array<bool, kSlotCount> largeFailed{};  // encoding gave no stream: length 0, the build goes on
    std::array<bool, kSlotCount> smallFailed{};
    std::array<bool, kSlotCount> pictureMissing{};  // with loadPicture: the slots whose picture did not come
    // With leaveCompleteFileToCaller: the complete file, written and on the
    // disk but not yet in the target's place (see finishPackFile).
    std::unique_ptr<PackOutput> completeFile;
};

using PictureEncoder = std::function<std::optional<JpegStream>(const Picture& picture, int quality)>;

// Where the file's bytes go. The default writes a temporary file beside the
// target and renames it into place; tests may give another.
class PackOutput {
public:
    virtual ~PackOutput() = default;
    virtual BuildFailure create(const std::filesystem::path& target) = 0;
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;  // false once anything failed
    // An output that can write at any place says so; the build then writes
    // with writeAt alone (one call at a time, from any thread), the streams
    // while others are still being encoded, and creates the output before the
    // encoding (a failure to create it is still told after step 32).
    virtual bool placesBytes() const { return false; }
    virtual bool writeAt(std::uint64_t /*offset*/, std::span<const std::uint8_t> /*bytes*/) { return false; }
    // With placesBytes: puts what was written so far on the disk while
    // streams are still being encoded, so that the sync at the end has less
    // to do; false once anything failed.
    virtual bool syncSoFar() { return true; }
    // Makes the complete file safe on the disk without putting it in place
    // yet (the slow part of committing); commit afterwards only puts it there.
    virtual BuildFailure finishWriting() { return BuildFailure::None; }
    virtual BuildFailure commit() = 0;                            // puts the complete file in place
    virtual void abandon() = 0;                                   // leaves the target as it was, removes what was made
    virtual std::string reason() const { return {}; }
};

struct BuildOptions {
    // Written by another thread (the window thread) when the user confirms a
    // cancel; read before every step. May be null.
    const std::atomic<bool>* cancelRequested = nullptr;

    // Called before every piece of work, before the cancel test; it may block
    // (while the user answers the cancel question), and no work starts
    // meanwhile. Called from pool threads before each piece of encoding work
    // (with the caller's encoders one per step 1..32, in step order, or with
    // loadPicture in the order the pictures come in; with the real ones see
    // encodeLarge; loading a picture is no piece of work) and from the calling thread before each of
    // steps 33..65, never by two threads at once.
    std::function<void()> pause;

    // Told of each step in increasing order of step number, once the step and
    // every step before it have started, on the same threads and under the
    // same exclusion as `pause`; a step that was never told of counts as not
    // done. Keep it short: other work waits for it.
    std::function<void(const BuildStep&)> progress;

    // Encoding threads; 0 means the machine's core count. At most 32 are used.
    int threads = 0;
    // The encoding threads (the calling one included) run behind the
    // program's other threads, so that a window stays smooth while every core
    // encodes. Only for a caller that is not the user-interface thread.
    bool encodeBehindOtherThreads = false;

    // The encoders; empty means the real full-size and reduced JPEG encoders.
    // They must be safe to call from several threads at once. With the
    // caller's encoders each of steps 1..32 is one piece of work, in step
    // order. With both empty the work is shared out for speed: the pictures
    // with transparency first; a picture's reduced stream made in the pass of
    // its full-size one (encodeLargeAndSmall) while enough pictures wait, the
    // last reductions cut into bands of rows for idle threads; the streams are
    // the same for every thread count.
    PictureEncoder encodeLarge;
    PictureEncoder encodeSmall;

    // The local date written into the header, read when the header is
    // written; empty means the system clock.
    std::function<LocalDate()> clock;

    // Where the bytes go; null means a file replaced only when complete.
    std::function<std::unique_ptr<PackOutput>()> makeOutput;

    // An encoding that gives no stream fails the build before the file is
    // made (NotEveryStream; largeFailed and smallFailed tell which), instead
    // of leaving the stream out with length 0. A picture that decoded fails to
    // encode only when memory runs out, and the command line then writes
    // nothing rather than a pack without some of its pictures.
    bool everyStreamOrNothing = false;

    // Pictures that are still to be made when the build starts (the command
    // line decodes its files while the first ones are already encoded). When
    // set, the build's threads call it once for every slot, slot 0 first, and
    // the pack's own pictures are not read (its comments and header fields
    // are). It puts the slot's picture into `picture` and gives true, or gives
    // false when there is none (a file that cannot be decoded; an exception,
    // or true with an empty picture, counts as false). Called from several threads at once, each time for
    // another slot.
    //
    // Loading shares the `threads` with the encoding: a thread that comes
    // free loads the next picture while any is left, and otherwise encodes
    // what is ready (with the real encoders the ready pictures with
    // transparency first) or waits for a picture. The streams and the file
    // are the same whatever the order in which the pictures arrive. Neither
    // the pause hook nor a cancel holds loading back, and no step is told of
    // before every picture is in. When a picture does not come, no more
    // encoding starts, every other picture is still loaded (so that the
    // caller can name each one that failed), no step is told of and no file
    // is made: PictureMissing, with pictureMissing telling which.
    std::function<bool(int slot, Picture& picture)> loadPicture;

    // Leaves the complete file to the caller instead of putting it in place:
    // the window program decides on its own thread, where a cancel may still
    // be confirmed after the last step.
    bool leaveCompleteFileToCaller = false;
};

// Reads `pack` (which nobody may change meanwhile) and writes the pack file
// at `outputPath` (the caller has given it its extension). Blocks until the
// build ends; the window program runs it on a worker thread.
BuildResult runBuild(const PackProject& pack, const std::filesystem::path& outputPath, const BuildOptions& options);

// The complete file that runBuild left to the caller takes the target's place
// (putInPlace), or is removed with the target left as it was, which counts as
// a cancel. Nothing when there is none.
void finishPackFile(BuildResult& result, bool putInPlace);

}  // namespace pivora
