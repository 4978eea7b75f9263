#pragma once
// The build's plan: the pieces of work that turn sixteen pictures into a
// pack file, what each waits for and which of the 65 steps each starts.
// Made before anything runs, from what is known of the pictures; it holds no
// threads and does no work (build_job runs it on the work pool).
//
//   steps  1..16  encode the full-size stream of slot 0..15
//   steps 17..32  encode the reduced stream of slot 0..15
//   step  33      write the header block
//   steps 34..49  write the reduced stream of slot 0..15, then release it
//   steps 50..65  write the full-size stream of slot 0..15, then release it
//
// The items are listed in the order in which the pool hands them out when
// several may start: the pictures to load, the pieces that finish a stream,
// the pictures encoded whole, then the pieces of the pictures cut up.
//
// With the caller's encoders the encodings are the 32 steps themselves, in
// their order. With the real ones the full-size encodings go in an order
// that puts the pictures with transparency first (the slowest: flattening,
// and the Mitchell reduction), and while the pictures behind one are work
// enough for the other threads for as long as it takes (one with
// transparency counting as two without), a picture is encoded in one pass
// that makes its reduced stream too. From the first one for which that is no
// longer so, the pictures left are cut up, so that no thread idles while
// another ends a whole picture: their reductions into bands of rows, then
// their full-size streams, in slot order, into stripes of rows, joined once
// all are compressed. On one thread only the last picture is cut: its
// reduced stream first, then its full-size stream whole, while the file takes
// and syncs every other stream. The stripes joined are the one-pass stream
// and the bands together are the whole reduction, byte for byte, so the
// streams are the same whatever the split.
//
// Pictures still to come are planned as pictures without transparency, in
// the order in which they are loaded: the dearest to load first (by what the
// caller knows of them, the size of their files, say), so that the last
// ones to come are the quickest, and the pictures cut up are the last ones.
// A picture loaded goes once its streams are made; no more are loaded at
// once, or held waiting for their encoding, than there are threads (the
// plan's room), so that each thread in turn loads a picture, encodes it and
// lets it go, while the loads still go first whenever there is room. With
// an output that places its bytes and more than one thread, the disk's
// thread loads pictures too while it has nothing to write, and the room is
// one picture more: sixteen
// pictures on fifteen threads all start at once, and no thread waits while
// one decodes the last.
//
// A slot whose two streams are kept from a pack, at the build's quality,
// is neither loaded nor encoded: one item hands its streams over, starting
// both its steps, and the sharing out above counts only the other slots.
//
// An output that places its bytes takes each stream into its place as soon
// as the place is known (the reduced ones once all are made, each full-size
// one once it and those before it are), on a thread of its own, and syncs
// between them while others are encoded; the header block, which holds
// every length, comes at step 33.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pack/pack_project.h"
#include "work/work_pool.h"

namespace pivora {

inline constexpr int kBuildStepCount = 65;
inline constexpr int kEncodeStepCount = 2 * kSlotCount;
inline constexpr int kHeaderStep = kEncodeStepCount + 1;
static_assert(kBuildStepCount == 2 * kSlotCount + 1 + 2 * kSlotCount);

enum class BuildStepKind { EncodeLarge, EncodeSmall, SaveHeader, SaveSmall, SaveLarge };

struct BuildStep {
    int number = 0;  // 1..65
    BuildStepKind kind = BuildStepKind::EncodeLarge;
    int slot = -1;  // 0..15, or -1 for the header
    friend bool operator==(const BuildStep&, const BuildStep&) = default;
};

// What step `number` (1..65) does, and the other way round.
BuildStep buildStep(int number);
int stepNumber(BuildStepKind kind, int slot);

enum class WorkKind {
    Load,           // the slot's picture comes in
    Release,        // the slot's loaded picture goes, once every item that reads it has ended
    Large,          // the full-size stream whole
    Small,          // the reduced stream whole, reduction and all
    Both,           // both streams in one pass over the picture
    Split,          // the reduced picture made ready for its bands, the full-size stream laid out in stripes
    Band,           // band `piece` of the reduction
    EncodeReduced,  // the reduced picture, once every band is in, into the reduced stream
    Stripe,         // stripe `piece` of the full-size stream
    Join,           // the stripes, once every one is compressed, into the full-size stream
    Keep,           // both streams kept from a pack, handed over as they are
    PlaceSmall,     // a stream written into its place in the file
    PlaceLarge,
    Sync,           // what the file took so far put on the disk, while streams are still encoded
    Open,           // after the encoding: the file made, or the failure to make it told
    Header,         // step 33
    SaveSmall,      // steps 34..49
    SaveLarge,      // steps 50..65
};

struct WorkItem {
    WorkKind kind = WorkKind::Load;
    int slot = -1;
    int piece = 0;       // the band or stripe
    WorkTask task;       // what it waits for, the steps it starts, its gate
    bool readsPicture = false;  // reads the slot's picture, which may go once no item is left that does
};

// What is known of a picture before the build.
struct PictureShape {
    int width = 0, height = 0;
    bool transparent = false;
};

struct PlanInput {
    int threads = 1;
    bool callersEncoders = false;
    bool picturesArrive = false;  // loaded by the build (Load items), not in the pack
    bool placesStreams = true;    // the output can write at any place
    std::array<std::optional<PictureShape>, kSlotCount> pictures;  // unknown while they are still to come
    // What each picture still to come costs to load, in any unit (its file's
    // size, say): the dearest are loaded first, equal ones in slot order.
    std::array<std::uint64_t, kSlotCount> loadCost{};
    // The slots whose streams are kept: no load, no encoding.
    std::array<bool, kSlotCount> kept{};
};

struct BuildPlan {
    std::vector<WorkItem> items;
    std::array<int, kSlotCount> bands{};    // the reduction's bands of a picture cut up, 0 for one made whole
    std::array<int, kSlotCount> stripes{};  // the full-size stream's stripes, 0 for one made whole
    int room = 1;  // the pictures loaded at once, or held until their streams are made (Load takes, Release gives)
};

BuildPlan planBuild(const PlanInput& input);

}  // namespace pivora
