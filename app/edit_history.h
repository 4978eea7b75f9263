#pragma once
// What undo and redo need: each change to the pack is a step that holds what
// the change replaced. Undoing a step puts its content back and keeps what
// was there instead, so the same record then serves to redo it. Pictures are
// moved in and out of the records, never copied (each is 25 to 33 MB).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/pack_project.h"

namespace pivora {

// A whole slot as it was, with the name its row showed.
struct SlotRecord {
    int slot = 0;
    ImageSlot content;
    std::u16string rowName;
};

// A slot taken out at `from` and put in at `to`, the ones between moving one
// place towards `from`.
struct SlotMove {
    int from = 0;
    int to = 0;
};

struct CommentRecord {
    int slot = 0;
    std::u16string comment;
};

struct EditStep {
    std::vector<SlotRecord> slots;         // added or deleted pictures
    std::optional<SlotMove> move;          // a slot moved
    std::optional<CommentRecord> comment;  // a comment typed
    // Title, author, quality: only the header's fields of this record count;
    // its slots stay empty.
    std::optional<PackProject> header;
    int selectedRow = -1;  // the row selected before the step was made, or before it was last undone or redone
};

// The pictures the steps may hold together (about forty pack pictures), and
// the steps kept at most; the oldest steps go first beyond either.
inline constexpr std::size_t kHistoryPictureBytes = std::size_t{1} << 30;
inline constexpr std::size_t kHistorySteps = 1000;

struct EditHistory {
    std::size_t pictureBytes = kHistoryPictureBytes;  // tests set less
    std::vector<EditStep> done;    // oldest first
    std::vector<EditStep> undone;  // the most recently undone last
    // done.size() when the pack was as last saved; none once that state can
    // no longer be reached by undo or redo.
    std::optional<std::size_t> savedAt = 0;
    // The slot whose comment the user is typing into: the last step holds
    // its comment from before the typing began.
    std::optional<int> typingSlot;
};

// Forgets every step; the pack as it is counts as saved.
void clearHistory(EditHistory& history);

// Adds a change just made; the steps undone are dropped, and with them the
// saved state when it lay among them. The oldest steps are forgotten while
// the steps hold more pictures than `pictureBytes` (the newest step is always
// kept) or number more than kHistorySteps. Typing ends.
void recordStep(EditHistory& history, EditStep step);

// Typing into the slot's comment: the first change of the typing records the
// comment from before; the changes after it belong to the same step, until
// another step, an undo or redo, a save or a selection ends the typing.
void recordTyping(EditHistory& history, int slot, std::u16string commentBefore, int selectedRow);
void endTyping(EditHistory& history);

// Undoes or redoes one step: `apply` exchanges the step's content with the
// pack's. False when there is no step to take.
bool undoStep(EditHistory& history, const std::function<void(EditStep&)>& apply);
bool redoStep(EditHistory& history, const std::function<void(EditStep&)>& apply);

// The pack as it is now has been saved.
void markSaved(EditHistory& history);
bool hasUnsavedChanges(const EditHistory& history);

// A copy of the pack's header fields (the slots are left out, so it is small).
PackProject copyHeader(const PackProject& pack);
// True when the header fields the user edits are alike.
bool sameHeader(const PackProject& a, const PackProject& b);
// Exchanges every field of the two but their slots and encoded sizes.
void swapHeader(PackProject& pack, PackProject& header);

}  // namespace pivora
