#pragma once
// The main loop, the dispatch tables of the windows, the rule that keeps the
// main window disabled while one of its windows is open, and the quit
// question.
#include <span>

#include "app/desktop_state.h"
#include "platform/windows.h"

namespace pivora {

using Handler = void (*)(DesktopState&, const Event&);

// A row of a window's dispatch table: events of that kind and id go to the
// handler. Rows are made by the functions below.
struct DispatchRow {
    EventKind kind;
    CommandId command{};    // Command rows
    ControlId control{};    // Control rows
    bool anyOther = false;  // Command rows: every command that no other row of the window names
    ControlEventType type = ControlEventType::None;  // control events: this type only; None: every type no other row names
    Handler handler = nullptr;
};

constexpr DispatchRow onCommand(CommandId command, Handler handler) {
    return {.kind = EventKind::Command, .command = command, .handler = handler};
}
constexpr DispatchRow onAnyOtherCommand(Handler handler) {
    return {.kind = EventKind::Command, .anyOther = true, .handler = handler};
}
// Every event type of the control that no row of its own type names.
constexpr DispatchRow onControl(ControlId control, Handler handler) {
    return {.kind = EventKind::Control, .control = control, .handler = handler};
}
constexpr DispatchRow onControl(ControlId control, ControlEventType type, Handler handler) {
    return {.kind = EventKind::Control, .control = control, .type = type, .handler = handler};
}
// A close request, a size change, BuildFinished or PicturesDecoded.
constexpr DispatchRow onWindowEvent(EventKind kind, Handler handler) {
    return {.kind = kind, .handler = handler};
}

// True when the row names the event's own command or control; always for the
// kinds without an id.
constexpr bool namesEventId(const DispatchRow& row, const Event& event) {
    switch (event.kind) {
    case EventKind::Command: return !row.anyOther && row.command == event.command;
    case EventKind::Control: return row.control == event.control;
    default: return true;
    }
}

// Each window's file gives its own rows; the loop gathers them by window.
struct WindowDispatch {
    WindowId window;
    std::span<const DispatchRow> (*rows)();
};
std::span<const WindowDispatch> windowDispatchTables();

// The rows of one window's table; empty for a window without one.
std::span<const DispatchRow> dispatchTable(WindowId window);

// Calls the handler the tables name for the event; unlisted events are ignored.
// False when no row matched.
bool dispatch(DesktopState& state, const Event& event);

// Waits for events and dispatches them until a quit has been confirmed.
void runMainLoop(DesktopState& state);

// Asks tReqSURETOEXIT; Yes sets exitRequested.
void confirmQuit(DesktopState& state);

// Disables the main window, then shows the owned window.
void openOwnedWindow(WindowId window);
// Destroys the owned window, then enables the main window.
void closeOwnedWindow(WindowId window);

}  // namespace pivora
