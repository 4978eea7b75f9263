#include "app/main_loop.h"

#include <array>

#include "app/ids.h"
#include "app/main_window.h"
#include "localization/language_keys.h"
#include "platform/dialogs.h"

namespace pivora {

namespace {

void quitCommand(DesktopState& state, const Event&) { confirmQuit(state); }
void sizeChange(DesktopState& state, const Event&) { applyWindowSize(state); }

// The actions of New, Build, Properties, Add, Delete, help, About, the web
// sites, the Languages entries, BuildFinished and the controls of the slot
// list and the comment field join this table as they are built; until then
// those events find no row and are ignored.
constexpr DispatchRow kMainWindowRows[] = {
    {kMainWindow, EventKind::Command, kCommandQuit, quitCommand},
    {kMainWindow, EventKind::CloseRequest, 0, quitCommand},
    {kMainWindow, EventKind::SizeChange, 0, sizeChange},
};

// Windows 1 to 4 (About box, New-pack and Properties dialogs, progress window)
// get their rows with the windows themselves.
constexpr std::array<std::span<const DispatchRow>, kWindowCount> kDispatchTables = {
    std::span<const DispatchRow>(kMainWindowRows), {}, {}, {}, {}};

}  // namespace

std::span<const DispatchRow> dispatchTable(int window) {
    if (window < 0 || window >= kWindowCount) return {};
    return kDispatchTables[static_cast<std::size_t>(window)];
}

bool dispatch(DesktopState& state, const Event& event) {
    const std::span<const DispatchRow> table = dispatchTable(event.window);
    const DispatchRow* wildcard = nullptr;
    for (const DispatchRow& row : table) {
        if (row.kind != event.kind) continue;
        if (row.id == event.id) {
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

void openOwnedWindow(int window) {
    setWindowEnabled(kMainWindow, false);
    showWindow(window, ShowMode::Normal);
}

void closeOwnedWindow(int window) {
    destroyWindow(window);
    setWindowEnabled(kMainWindow, true);
}

}  // namespace pivora
