#include "app/main_loop.h"

#include <algorithm>

#include "app/ids.h"
#include "app/main_window.h"
#include "localization/language_keys.h"
#include "platform/dialogs.h"

namespace pivora {

namespace {

constexpr WindowDispatch kWindowTables[] = {
    {kMainWindow, mainWindowDispatchRows},
};

}  // namespace

std::span<const WindowDispatch> windowDispatchTables() { return kWindowTables; }

std::span<const DispatchRow> dispatchTable(WindowId window) {
    const auto it = std::find_if(std::begin(kWindowTables), std::end(kWindowTables),
                                 [&](const WindowDispatch& table) { return table.window == window; });
    return it == std::end(kWindowTables) ? std::span<const DispatchRow>() : it->rows();
}

bool dispatch(DesktopState& state, const Event& event) {
    const int id = dispatchId(event);
    const DispatchRow* wildcard = nullptr;
    for (const DispatchRow& row : dispatchTable(event.window)) {
        if (row.kind != event.kind) continue;
        if (row.id == id) {
            row.handler(state, event);
            return true;
        }
        if (row.id == kAnyId) wildcard = &row;
    }
    if (!wildcard) return false;
    wildcard->handler(state, event);
    return true;
}

void runMainLoop(DesktopState& state) {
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
    destroyWindow(window);
    setWindowEnabled(kMainWindow, true);
}

}  // namespace pivora
