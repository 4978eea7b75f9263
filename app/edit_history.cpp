/*
 * Keeps two stacks of steps, done and undone, and moves one step between them at an undo or redo,
 * with the caller's function exchanging content in between. The length of the done stack serves as
 * the position in the history. The saved mark is such a length, so an undo or redo that returns to
 * it makes the pack count as unchanged again. Recording a step empties the undone stack and may
 * drop the oldest steps, and the mark is shifted or cleared to match.
 */
#include "app/edit_history.h"

#include <utility>

namespace pivora {

void clearHistory(EditHistory& history) { history = EditHistory{}; }

namespace {

std::size_t pictureBytesOf(const EditStep& step) {
    std::size_t bytes = 0;
    for (const SlotRecord& record : step.slots) bytes += record.content.picture.empty() ? 0 : record.content.picture.byteCount();
    return bytes;
}

// Forgets the oldest steps beyond the history's bounds.
void forgetOldestSteps(EditHistory& history) {
    std::size_t held = 0;
    for (const EditStep& step : history.done) held += pictureBytesOf(step);
    std::size_t forget = 0;
    // The first condition keeps the newest step even when its pictures alone exceed the bound.
    // With 1001 small steps, one pass leaves 1000.
    while (history.done.size() - forget > 1 &&
           (held > history.pictureBytes || history.done.size() - forget > kHistorySteps)) {
        held -= pictureBytesOf(history.done[forget]);
        ++forget;
    }
    if (forget == 0) return;
    // Dropping steps from the front shifts the later positions down. When two steps go, a mark at
    // 5 becomes 3, and a mark at 2 becomes 0, still reachable by undoing all that is left.
    history.done.erase(history.done.begin(), history.done.begin() + static_cast<std::ptrdiff_t>(forget));
    // The saved state among the forgotten steps can no longer be reached.
    if (history.savedAt) history.savedAt = *history.savedAt >= forget ? std::optional(*history.savedAt - forget) : std::nullopt;
}

}  // namespace

void recordStep(EditHistory& history, EditStep step) {
    // This must be checked before the push: with the mark at 2 and one step done, the push would
    // make the size 2 and the new state would pass for the saved one.
    if (history.savedAt && *history.savedAt > history.done.size()) history.savedAt.reset();
    history.undone.clear();
    history.done.push_back(std::move(step));
    history.typingSlot.reset();
    forgetOldestSteps(history);
}

void recordTyping(EditHistory& history, int slot, std::u16string commentBefore, int selectedRow) {
    if (history.typingSlot == slot && !history.done.empty()) return;
    EditStep step;
    step.comment = CommentRecord{slot, std::move(commentBefore)};
    step.selectedRow = selectedRow;
    recordStep(history, std::move(step));
    // Set again here because recordStep has just ended the typing.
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
    // Without this, further typing would join the step recorded before the save, the size would
    // stay equal to the mark, and the new text would count as saved.
    endTyping(history);
}

// An empty mark differs from any size, so the pack stays unsaved until the next save or
// clearHistory.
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
    // Swapping everything and then swapping two members back includes new fields of the pack by
    // itself, unlike copyHeader and sameHeader.
    std::swap(pack, header);
    std::swap(pack.slots, header.slots);
    std::swap(pack.encodedSizes, header.encodedSizes);
}

}  // namespace pivora
