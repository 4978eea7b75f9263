#pragma once
// Undo and redo of the pack's changes in the main window, and what every
// change is followed by: the commands' enabled states and the project field
// of the status bar.
#include "app/desktop_state.h"

namespace pivora {

// Puts the step's content into the pack and the slot list (rows, markers,
// selection, the shown slot) and keeps what was there in the step.
void applyStep(DesktopState& state, EditStep& step);

// Records a change just made, then refreshes as noteChange does.
void recordChange(DesktopState& state, EditStep step);
// After the pack or its history changed: the commands' enabled states and
// the project field.
void noteChange(const DesktopState& state);

void undoCommand(DesktopState& state, const Event& event);
void redoCommand(DesktopState& state, const Event& event);

}  // namespace pivora
