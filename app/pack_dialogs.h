#pragma once
// The New-pack dialog (window 2) and the Properties dialog (window 3): both
// set the pack's title, author and quality; New also empties every slot.
#include <span>

#include "app/desktop_state.h"
#include "app/ids.h"
#include "app/main_loop.h"

namespace pivora {

// The controls of one of the two dialogs, which share one shape.
struct PackDialogIds {
    WindowId window;
    ControlId general, titleLabel, title, authorLabel, author, dateLabel, date, qualityLabel, quality, qualityNumber,
        help, helpText, ok, cancel;
};
inline constexpr PackDialogIds kNewPackIds{kNewPackDialog,
                                           ControlId{13}, ControlId{14}, ControlId{15}, ControlId{16}, ControlId{17},
                                           ControlId{20}, ControlId{21}, ControlId{22}, ControlId{24}, ControlId{23},
                                           ControlId{25}, ControlId{26}, ControlId{27}, ControlId{28}};
inline constexpr PackDialogIds kPropertiesIds{kPropertiesDialog,
                                              ControlId{29}, ControlId{30}, ControlId{31}, ControlId{32}, ControlId{33},
                                              ControlId{36}, ControlId{37}, ControlId{38}, ControlId{40}, ControlId{39},
                                              ControlId{41}, ControlId{42}, ControlId{43}, ControlId{44}};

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

// The main window with a pack: its status, its commands, the list enabled
// with its first row selected, dropped files and dragged rows taken.
void showPackInWindow(DesktopState& state);

std::span<const DispatchRow> newPackDialogDispatchRows();
std::span<const DispatchRow> propertiesDialogDispatchRows();

}  // namespace pivora
