/*
 * Reorders the pack's slots and keeps the slot list's rows in step with them. The move commands
 * and a row drag end in moveSlotAsStep, which checks both places, calls moveSlot and records one
 * undoable step. moveSlot itself records nothing, so applyStep can replay a move through it
 * without adding to the history. The context menu selects its row first, then dispatches the
 * chosen command.
 */
#include "app/slot_moves.h"

#include <algorithm>
#include <array>

#include "app/ids.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/slot_editing.h"
#include "app/undo_commands.h"
#include "localization/language_keys.h"
#include "platform/windows.h"

namespace pivora {

namespace {

namespace k = keys;

// Rotates [first, last] of the array so that `from` lands at `to`.
template <typename T>
void rotateInto(std::array<T, kSlotCount>& items, int from, int to) {
    // With A B C D, moving 1 to 3 rotates B C D so that C comes first, giving A C D B; moving 3 to
    // 1 gives A D B C.
    const auto at = [&](int i) { return items.begin() + i; };
    if (from < to)
        std::rotate(at(from), at(from + 1), at(to + 1));
    else
        std::rotate(at(to), at(from), at(from + 1));
}

bool isSlot(int slot) { return slot >= 0 && slot < kSlotCount; }

// Moves the slot and selects it at its new place, as one step.
void moveSlotAsStep(DesktopState& state, int from, int to) {
    if (!state.pack.isOpen || !isSlot(from) || !isSlot(to) || from == to) return;
    EditStep step;
    step.move = SlotMove{from, to};
    // Read before the move, so that undo can select the row that was selected then.
    step.selectedRow = selectedListRow(kMainWindow, kSlotList);
    moveSlot(state, from, to);
    selectListRow(kMainWindow, kSlotList, to);
    scrollListRowIntoView(kMainWindow, kSlotList, to);
    showSelectedSlot(state);
    recordChange(state, std::move(step));
}

}  // namespace

void moveSlot(DesktopState& state, int from, int to) {
    if (!isSlot(from) || !isSlot(to) || from == to) return;
    rotateInto(state.pack.pack.slots, from, to);
    std::array<std::u16string, kSlotCount> names;
    // The names are all read before a row is written, since the rows are both source and target.
    for (int slot = 0; slot < kSlotCount; ++slot) names[slotIndex(slot)] = listCellText(kMainWindow, kSlotList, slot, 1);
    rotateInto(names, from, to);
    for (int slot = std::min(from, to); slot <= std::max(from, to); ++slot) {
        setListCellText(kMainWindow, kSlotList, slot, 1, names[slotIndex(slot)]);
        mirrorFilledMarker(state, slot);
    }
}

void moveUpCommand(DesktopState& state, const Event&) {
    const int slot = selectedListRow(kMainWindow, kSlotList);
    // With row 0 selected the target is -1, which isSlot refuses, so nothing is moved or recorded.
    moveSlotAsStep(state, slot, slot - 1);
}

void moveDownCommand(DesktopState& state, const Event&) {
    const int slot = selectedListRow(kMainWindow, kSlotList);
    if (slot >= 0) moveSlotAsStep(state, slot, slot + 1);
}

void slotRowDragged(DesktopState& state, const Event& event) { moveSlotAsStep(state, event.fromRow, event.row); }

void slotContextMenu(DesktopState& state, const Event& event) {
    const int slot = event.row;
    if (!state.pack.isOpen || !isSlot(slot)) return;
    // The move and delete commands act on the selected row, so the clicked row has to be selected
    // before one is dispatched.
    if (selectedListRow(kMainWindow, kSlotList) != slot) {
        selectListRow(kMainWindow, kSlotList, slot);
        showSelectedSlot(state);
    }
    const PopupEntry entries[] = {
        {kCommandAddPicturesHere, textOrFallback(state.strings, k::tSlotMenuADDHERE), true},
        {kCommandFitPicture, textOrFallback(state.strings, k::tMenuFITIMAGE), true},
        {kCommandMoveUp, textOrFallback(state.strings, k::tMenuMOVEUP), slot > 0},
        {kCommandMoveDown, textOrFallback(state.strings, k::tMenuMOVEDOWN), slot < kSlotCount - 1},
        {kCommandDeletePicture, state.text(k::tMenuDELETEIMAGE), isSlotFilled(state.pack.pack, slot)},
    };
    if (const std::optional<CommandId> chosen = popUpMenu(kMainWindow, kSlotList, kSlotContextMenu, entries))
        dispatch(state, commandEvent(kMainWindow, *chosen));
}

}  // namespace pivora
