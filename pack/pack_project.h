#pragma once
// The one pack being edited: a small header (title, author, package type,
// JPEG quality) and sixteen slots, each with a decoded 3840 x 2160 picture and
// a comment. The pack lives only in memory; a build turns it into a pack file.
//
// Only the window thread changes a PackProject. A build reads it on other
// threads without locks, which is safe because nothing edits the pack while a
// build runs.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.h"
#include "imaging/picture_fit.h"
#include "pack/fixed_text.h"
#include "platform/clock.h"

namespace pivora {

inline constexpr int kSlotCount = 16;
inline constexpr int kPictureWidth = 3840;
inline constexpr int kPictureHeight = 2160;
inline constexpr Size kPackPictureSize{kPictureWidth, kPictureHeight};
// The picture of a reduced stream: one fifth in each direction.
inline constexpr int kSmallPictureWidth = kPictureWidth / 5;
inline constexpr int kSmallPictureHeight = kPictureHeight / 5;
static_assert(kSmallPictureWidth == 768 && kSmallPictureHeight == 432);
inline constexpr std::size_t kCommentUnits = 64;
inline constexpr std::size_t kHeaderTextUnits = 32;
inline constexpr int kMinQuality = 1;
inline constexpr int kMaxQuality = 10;
inline constexpr int kDefaultQuality = 7;
inline constexpr std::u16string_view kPackageTypeText = u"3RD PARTY PACKAGE";
static_assert(kPackageTypeText.size() <= kHeaderTextUnits);

using HeaderText = FixedText<kHeaderTextUnits>;

// Where a slot's picture came from: a picture file, or a slot of a pack.
struct SlotOrigin {
    SlotOrigin() = default;
    SlotOrigin(std::filesystem::path file_, int packSlot_ = -1) : file(std::move(file_)), packSlot(packSlot_) {}
    std::filesystem::path file;  // empty: not known (a picture dropped from memory, a test's)
    int packSlot = -1;           // the pack's slot 0..15, or -1 for a picture file
    // A picture file of another size: the frame of its upright picture, in
    // source pixels, that was fitted into the pack's size. None: taken as it is.
    std::optional<FitFrame> fit;
    std::optional<FitColour> pad;  // or: the whole picture fitted between bars of this colour
    // Or: the largest centred frame, for a picture not read (so its size,
    // and so the frame, is not known).
    bool centred = false;
    bool isPackSlot() const { return packSlot >= 0; }
    friend bool operator==(const SlotOrigin&, const SlotOrigin&) = default;
};

// The two streams of a slot taken from a pack, as the pack holds them, and
// the quality step they were encoded at: a build at that step writes them
// unchanged instead of encoding the picture again (no second loss, and no
// encoding at all). Shared and never changed once made, so copying a slot
// (an undo step, say) copies a pointer.
struct KeptStreams {
    std::vector<std::uint8_t> small;
    std::vector<std::uint8_t> large;
    int quality = 0;  // 1..10, or 0 when the streams' tables match no step
};

// Everything a slot holds is here, so that moving or swapping a whole
// ImageSlot moves all of it.
struct ImageSlot {
    Picture picture;         // the accepted picture, or none
    std::u16string comment;  // at most 64 units when set from a file name or typed
    // True while the slot holds an accepted picture; every test of whether a
    // slot is filled reads this, never the picture. The main window's slot
    // list mirrors it as its rows' values.
    bool filled = false;
    // Where the picture came from; also kept by an empty slot whose picture
    // could not be read when a project was opened, so that saving it again
    // keeps the slot as it was written.
    SlotOrigin origin;
    std::shared_ptr<const KeptStreams> kept;    // a pack's streams of this very picture, or none
};

// True when a build at `quality` writes the slot's kept streams as they are.
bool keepsStreamsAt(const ImageSlot& slot, int quality);

// The byte lengths of a slot's two encoded streams. They belong to the build;
// they sit beside the slots because New sets them all to 0.
struct EncodedSizes {
    std::uint32_t smallSize = 0;
    std::uint32_t largeSize = 0;
    friend bool operator==(const EncodedSizes&, const EncodedSizes&) = default;
};

struct PackProject {
    HeaderText title;
    HeaderText author;
    HeaderText packageType;
    std::int8_t quality = 0;  // 0 until the first New
    // The date the header takes (kept from a pack opened, or typed); none:
    // the day of the build.
    std::optional<LocalDate> date;
    std::array<ImageSlot, kSlotCount> slots;
    std::array<EncodedSizes, kSlotCount> encodedSizes{};
};

// A slot's place in the arrays kept by slot (the pack's slots and encoded
// sizes, a build's streams); slot is 0..15.
constexpr std::size_t slotIndex(int slot) { return static_cast<std::size_t>(slot); }
inline ImageSlot& slotOf(PackProject& pack, int slot) { return pack.slots[slotIndex(slot)]; }
inline const ImageSlot& slotOf(const PackProject& pack, int slot) { return pack.slots[slotIndex(slot)]; }

// True from the first confirmed New-pack dialog to the end of the run; kept
// beside the pack, since it outlives every New.
struct PackState {
    PackProject pack;
    bool isOpen = false;
};

// Empties every slot (picture, comment, filled marker, origin and kept
// streams), zeroes the encoded sizes and the three header fields, forgets the
// date, sets quality to 7.
void resetPack(PackProject& pack);

// Stores title and author by the fixed-field rule, "3RD PARTY PACKAGE" as the
// package type, and the quality (the caller gives 1..10).
void setHeaderFields(PackProject& pack, std::u16string_view title, std::u16string_view author, int quality);

// Replaces the slot's picture and comment and marks it filled, with where the
// picture came from and the streams kept for it (none for a new picture: a
// picture replaced is encoded anew). slot is 0..15.
void fillSlot(PackProject& pack, int slot, Picture picture, std::u16string comment, SlotOrigin origin = {},
              std::shared_ptr<const KeptStreams> kept = {});

// Releases the slot's picture and kept streams, empties its comment and
// origin, marks it not filled.
void clearSlot(PackProject& pack, int slot);

// The number of filled slots; a build starts only at 16.
int filledSlotCount(const PackProject& pack);

bool isSlotFilled(const PackProject& pack, int slot);

// The comment a picture gets when it is accepted: the path's part after its
// last "\" or "/", extension included, cut to its first 64 units at a
// character boundary.
std::u16string commentFromFileName(std::u16string_view path);

}  // namespace pivora
