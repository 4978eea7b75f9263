#pragma once
// The New-pack dialog (window 2) and the Properties dialog (window 3): both
// set the pack's title, author and quality; New also empties every slot.
#include <span>

#include "app/desktop_state.h"
#include "app/main_loop.h"

namespace pivora {

// The New command: asks tReqNEWWARNING first when a pack is open (No: nothing
// happens), then opens the New-pack dialog.
void newPackCommand(DesktopState& state, const Event& event);
// The Properties command: opens the Properties dialog on the pack's values.
void propertiesCommand(DesktopState& state, const Event& event);

// OK of the New-pack dialog: false (the dialog stays open, tReqNONAME shown)
// for an empty title; otherwise the pack is emptied and takes the dialog's
// header, and the main window shows it.
bool confirmNewPack(DesktopState& state);
// OK of the Properties dialog: false for an empty title; otherwise the
// header changes and the slots stay as they are.
bool confirmProperties(DesktopState& state);

std::span<const DispatchRow> newPackDialogDispatchRows();
std::span<const DispatchRow> propertiesDialogDispatchRows();

}  // namespace pivora
