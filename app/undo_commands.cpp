/*
 * Applies undo and redo by exchange: applyStep swaps what a step holds with what the pack and the
 * list hold, so the same step then serves the opposite direction. New changes enter the history
 * through recordChange. Recording, undoing and redoing each end in noteChange, which refreshes the
 * commands and the status bar.
 */
#include "app/undo_commands.h"

#include <utility>

#include "app/commands.h"
#include "app/ids.h"
#include "app/main_window.h"
#include "app/slot_editing.h"
#include "app/slot_moves.h"
#include "platform/windows.h"

namespace pivora {

namespace {

void exchangeRowName(int slot, std::u16string& name) {
    std::u16string shown = listCellText(kMainWindow, kSlotList, slot, 1);
    setListCellText(kMainWindow, kSlotList, slot, 1, name);
    name = std::move(shown);
}

}  // namespace

void applyStep(DesktopState& state, EditStep& step) {
    PackProject& pack = state.pack.pack;
    for (SlotRecord& record : step.slots) {
        std::swap(record.content, slotOf(pack, record.slot));
        exchangeRowName(record.slot, record.rowName);
        mirrorFilledMarker(state, record.slot);
    }
    if (step.move) {
        // The step holds the move to reverse: after 2 to 5, undo moves 5 to 2 and the swap leaves
        // 5 to 2 in the step, so redo moves 2 to 5.
        moveSlot(state, step.move->to, step.move->from);
        std::swap(step.move->from, step.move->to);
    }
    if (step.comment) std::swap(step.comment->comment, slotOf(pack, step.comment->slot).comment);
    if (step.header) {
        swapHeader(pack, *step.header);
        updateStatusSummary(state);
    }
    // Read before another row is selected, so the next application can bring it back; a negative
    // selectedRow leaves the selection alone.
    const int selected = selectedListRow(kMainWindow, kSlotList);
    if (step.selectedRow >= 0) {
        selectListRow(kMainWindow, kSlotList, step.selectedRow);
        scrollListRowIntoView(kMainWindow, kSlotList, step.selectedRow);
    }
    step.selectedRow = selected;
    showSelectedSlot(state);
}

void recordChange(DesktopState& state, EditStep step) {
    recordStep(state.history, std::move(step));
    noteChange(state);
}

void noteChange(const DesktopState& state) {
    refreshCommands(state);
    updateStatusSummary(state);
}

void undoCommand(DesktopState& state, const Event&) {
    if (!state.pack.isOpen) return;
    undoStep(state.history, [&](EditStep& step) { applyStep(state, step); });
    noteChange(state);
}

void redoCommand(DesktopState& state, const Event&) {
    if (!state.pack.isOpen) return;
    redoStep(state.history, [&](EditStep& step) { applyStep(state, step); });
    noteChange(state);
}

}  // namespace pivora
