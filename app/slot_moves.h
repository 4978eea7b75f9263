#pragma once
// Rearranging the slots: Move up and Move down, a row dragged within the
// slot list, and the list's context menu.
#include "app/desktop_state.h"

namespace pivora {

// Takes the slot (picture, comment, row name, filled marker) out at `from`
// and puts it in at `to`; the slots between move one place towards `from`.
// Records nothing; from and to are 0..15.
void moveSlot(DesktopState& state, int from, int to);

// Moves the selected slot one place, with everything it holds (an empty slot
// moves as a filled one does); nothing at the list's end.
void moveUpCommand(DesktopState& state, const Event& event);
void moveDownCommand(DesktopState& state, const Event& event);

// A row dragged onto another: the slot moves to that row's place.
void slotRowDragged(DesktopState& state, const Event& event);

// The context menu of a row: Add pictures here, Move up, Move down, Delete
// picture, each as its command does for that row.
void slotContextMenu(DesktopState& state, const Event& event);

}  // namespace pivora
