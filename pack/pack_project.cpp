/*
 * Changes the slots and header fields of a pack and answers questions about them. Filling or
 * clearing a slot replaces its picture, comment, filled mark, origin and kept streams together, so
 * old streams do not stay beside a new picture. resetPack leaves the package type empty until
 * setHeaderFields stores it again.
 */
#include "pack/pack_project.h"

#include <algorithm>
#include <cassert>

#include "core/text.h"

namespace pivora {

namespace {

bool validSlot(int slot) { return slot >= 0 && slot < kSlotCount; }

}  // namespace

void resetPack(PackProject& pack) {
    for (ImageSlot& slot : pack.slots) {
        slot.picture = Picture{};
        slot.comment.clear();
        // clear alone may keep the capacity; this asks for the memory back too.
        slot.comment.shrink_to_fit();
        slot.filled = false;
        slot.origin = SlotOrigin{};
        slot.kept.reset();
    }
    pack.date.reset();
    pack.encodedSizes.fill(EncodedSizes{});
    pack.title.clear();
    pack.author.clear();
    pack.packageType.clear();
    pack.quality = kDefaultQuality;
}

void setHeaderFields(PackProject& pack, std::u16string_view title, std::u16string_view author, int quality) {
    pack.title.store(title);
    pack.author.store(author);
    pack.packageType.store(kPackageTypeText);
    // Clamped before the narrowing: 300 becomes 10, where a bare cast to eight bits would give 44.
    pack.quality = static_cast<std::int8_t>(std::clamp(quality, kMinQuality, kMaxQuality));
}

void fillSlot(PackProject& pack, int slot, Picture picture, std::u16string comment, SlotOrigin origin,
              std::shared_ptr<const KeptStreams> kept) {
    assert(validSlot(slot));
    // With NDEBUG the assert is gone, and this check leaves the pack unchanged for a slot outside
    // 0..15.
    if (!validSlot(slot)) return;
    ImageSlot& s = slotOf(pack, slot);
    s.picture = Picture{};  // the earlier picture goes before the new one is kept
    s.kept.reset();
    s.picture = std::move(picture);
    s.comment = std::move(comment);
    s.filled = true;
    s.origin = std::move(origin);
    s.kept = std::move(kept);
}

void clearSlot(PackProject& pack, int slot) {
    assert(validSlot(slot));
    if (!validSlot(slot)) return;
    ImageSlot& s = slotOf(pack, slot);
    // The slot's entry in encodedSizes is not touched here; resetPack zeroes those.
    s.picture = Picture{};
    s.comment.clear();
    s.filled = false;
    s.origin = SlotOrigin{};
    s.kept.reset();
}

bool keepsStreamsAt(const ImageSlot& slot, int quality) {
    // The lower bound matters when both qualities are 0: a pack before its first New would
    // otherwise match streams whose tables fit no step.
    return slot.filled && slot.kept && slot.kept->quality == quality && quality >= kMinQuality &&
           !slot.kept->small.empty() && !slot.kept->large.empty();
}

bool isSlotFilled(const PackProject& pack, int slot) {
    return validSlot(slot) && slotOf(pack, slot).filled;
}

int filledSlotCount(const PackProject& pack) {
    return static_cast<int>(std::count_if(pack.slots.begin(), pack.slots.end(), [](const ImageSlot& s) { return s.filled; }));
}

std::u16string commentFromFileName(std::u16string_view path) {
    const std::size_t cut = path.find_last_of(u"\\/");
    // A path ending in a separator gives an empty comment; "shots/dawn.png" gives "dawn.png".
    std::u16string_view name = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
    return std::u16string(cutToWholeCharacters(name, kCommentUnits));
}

}  // namespace pivora
