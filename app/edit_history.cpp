#include "app/edit_history.h"

#include <utility>

namespace pivora {

void clearHistory(EditHistory& history) { history = EditHistory{}; }

void recordStep(EditHistory& history, EditStep step) {
    if (history.savedAt && *history.savedAt > history.done.size()) history.savedAt.reset();
    history.undone.clear();
    history.done.push_back(std::move(step));
    history.typingSlot.reset();
}

void recordTyping(EditHistory& history, int slot, std::u16string commentBefore, int selectedRow) {
    if (history.typingSlot == slot && !history.done.empty()) return;
    EditStep step;
    step.comment = CommentRecord{slot, std::move(commentBefore)};
    step.selectedRow = selectedRow;
    recordStep(history, std::move(step));
    history.typingSlot = slot;
}

void endTyping(EditHistory& history) { history.typingSlot.reset(); }

bool undoStep(EditHistory& history, const std::function<void(EditStep&)>& apply) {
    endTyping(history);
    if (history.done.empty()) return false;
    EditStep step = std::move(history.done.back());
    history.done.pop_back();
    apply(step);
    history.undone.push_back(std::move(step));
    return true;
}

bool redoStep(EditHistory& history, const std::function<void(EditStep&)>& apply) {
    endTyping(history);
    if (history.undone.empty()) return false;
    EditStep step = std::move(history.undone.back());
    history.undone.pop_back();
    apply(step);
    history.done.push_back(std::move(step));
    return true;
}

void markSaved(EditHistory& history) {
    history.savedAt = history.done.size();
    endTyping(history);
}

bool hasUnsavedChanges(const EditHistory& history) { return history.savedAt != history.done.size(); }

PackProject copyHeader(const PackProject& pack) {
    // Field by field: the slots' pictures cannot be copied. A header field
    // added to the pack belongs here and in sameHeader.
    PackProject copy;
    copy.title = pack.title;
    copy.author = pack.author;
    copy.packageType = pack.packageType;
    copy.quality = pack.quality;
    copy.date = pack.date;
    return copy;
}

bool sameHeader(const PackProject& a, const PackProject& b) {
    return a.title.view() == b.title.view() && a.author.view() == b.author.view() &&
           a.packageType.view() == b.packageType.view() && a.quality == b.quality && a.date == b.date;
}

void swapHeader(PackProject& pack, PackProject& header) {
    std::swap(pack, header);
    std::swap(pack.slots, header.slots);
    std::swap(pack.encodedSizes, header.encodedSizes);
}

}  // namespace pivora
