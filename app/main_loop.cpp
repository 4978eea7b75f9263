/*
 * Joins the windows' dispatch tables into one and runs the program's events through them.
 * runMainLoop waits for an event, and dispatch finds its row by window, kind and id and calls the
 * handler, which changes the shared state; confirmQuit ends the loop through exitRequested.
 */
#include "app/main_loop.h"

#include <algorithm>

#include "app/build_window.h"
#include "app/fit_window.h"
#include "app/help_commands.h"
#include "app/ids.h"
#include "app/main_window.h"
#include "app/pack_dialogs.h"
#include "localization/language_keys.h"
#include "platform/dialogs.h"

namespace pivora {

namespace {

constexpr WindowDispatch kWindowTables[] = {
    {kMainWindow, mainWindowDispatchRows},
    {kAboutBox, aboutBoxDispatchRows},
    {kNewPackDialog, newPackDialogDispatchRows},
    {kPropertiesDialog, propertiesDialogDispatchRows},
    {kProgressWindow, progressWindowDispatchRows},
    {kFitPictureWindow, fitWindowDispatchRows},
};

}  // namespace

std::span<const WindowDispatch> windowDispatchTables() { return kWindowTables; }

std::span<const DispatchRow> dispatchTable(WindowId window) {
    const auto it = std::find_if(std::begin(kWindowTables), std::end(kWindowTables),
                                 [&](const WindowDispatch& table) { return table.window == window; });
    return it == std::end(kWindowTables) ? std::span<const DispatchRow>() : it->rows();
}

namespace {

// The row for the event, the most particular first: its id and type, its id
// and any type, any id.
const DispatchRow* findRow(const Event& event) {
    // A general row is only remembered while the search goes on, so a particular one further down
    // still wins: DeletePressed on the slot list passes the row of slotListEvent and ends at
    // deletePictureCommand. Among equally general rows the last one counts.
    const DispatchRow* anyType = nullptr;
    const DispatchRow* anyId = nullptr;
    for (const DispatchRow& row : dispatchTable(event.window)) {
        if (row.kind != event.kind) continue;
        if (namesEventId(row, event)) {
            if (row.type == event.type && event.type != ControlEventType::None) return &row;
            if (row.type == ControlEventType::None) anyType = &row;
        } else if (row.anyOther) {
            anyId = &row;
        }
    }
    return anyType ? anyType : anyId;
}

}  // namespace

bool dispatch(DesktopState& state, const Event& event) {
    const DispatchRow* row = findRow(event);
    if (!row) return false;
    row->handler(state, event);
    return true;
}

void runMainLoop(DesktopState& state) {
    // Cleared here, so a request left from before the loop does not end it at once.
    state.exitRequested = false;
    while (!state.exitRequested) dispatch(state, waitEvent());
}

void confirmQuit(DesktopState& state) {
    if (showMessage(MessageKind::Question, state.text(keys::tReqSURETOEXIT))) state.exitRequested = true;
}

void openOwnedWindow(WindowId window) {
    setWindowEnabled(kMainWindow, false);
    showWindow(window, ShowMode::Normal);
}

void closeOwnedWindow(WindowId window) {
    // The reverse of openOwnedWindow: the owned window is gone before the main one takes input
    // again.
    destroyWindow(window);
    setWindowEnabled(kMainWindow, true);
}

}  // namespace pivora
