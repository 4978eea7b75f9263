#include "pack/pack_project.h"

#include <algorithm>
#include <cassert>

namespace pivora {

namespace {

bool validSlot(int slot) { return slot >= 0 && slot < kSlotCount; }

}  // namespace

void resetPack(PackProject& pack) {
    for (ImageSlot& slot : pack.slots) {
        slot.picture = Picture{};
        slot.comment.clear();
        slot.comment.shrink_to_fit();
    }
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
    pack.quality = static_cast<std::int8_t>(std::clamp(quality, kMinQuality, kMaxQuality));
}

void fillSlot(PackProject& pack, int slot, Picture picture, std::u16string comment) {
    assert(validSlot(slot));
    if (!validSlot(slot)) return;
    ImageSlot& s = pack.slots[static_cast<std::size_t>(slot)];
    s.picture = Picture{};  // the earlier picture goes before the new one is kept
    s.picture = std::move(picture);
    s.comment = std::move(comment);
    setFilledMarker(pack, slot, true);
}

void clearSlot(PackProject& pack, int slot) {
    assert(validSlot(slot));
    if (!validSlot(slot)) return;
    ImageSlot& s = pack.slots[static_cast<std::size_t>(slot)];
    s.picture = Picture{};
    s.comment.clear();
    setFilledMarker(pack, slot, false);
}

bool isSlotFilled(const PackProject& pack, int slot) {
    if (!validSlot(slot)) return false;
    const int value = pack.markers.external() ? pack.markers.read(pack.markers.context, slot)
                                              : pack.ownMarkers[static_cast<std::size_t>(slot)];
    return value == 1;
}

void setFilledMarker(PackProject& pack, int slot, bool filled) {
    if (!validSlot(slot)) return;
    if (pack.markers.external()) {
        pack.markers.write(pack.markers.context, slot, filled ? 1 : 0);
    } else {
        pack.ownMarkers[static_cast<std::size_t>(slot)] = filled ? 1 : 0;
    }
}

void clearFilledMarkers(PackProject& pack) {
    for (int i = 0; i < kSlotCount; ++i) setFilledMarker(pack, i, false);
}

int filledSlotCount(const PackProject& pack) {
    int count = 0;
    for (int i = 0; i < kSlotCount; ++i) count += isSlotFilled(pack, i) ? 1 : 0;
    return count;
}

std::u16string commentFromFileName(std::u16string_view path) {
    const std::size_t cut = path.find_last_of(u"\\/");
    std::u16string_view name = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
    return std::u16string(name.substr(0, std::min(name.size(), kCommentUnits)));
}

}  // namespace pivora
