#pragma once
// The main loop, the dispatch tables of the five windows, the rule that keeps
// the main window disabled while one of its windows is open, and the quit
// question.
#include <span>

#include "app/desktop_state.h"
#include "platform/windows.h"

namespace pivora {

using Handler = void (*)(DesktopState&, const Event&);

// An id of kAnyId matches every id of its window and kind that no other row
// names.
inline constexpr int kAnyId = -1;

struct DispatchRow {
    int window;
    EventKind kind;
    int id;  // command or control id; 0 for close requests, size changes and BuildFinished
    Handler handler;
};

// The rows of one window's table (windows 0 to 4); empty for other numbers.
std::span<const DispatchRow> dispatchTable(int window);

// Calls the handler the tables name for the event; unlisted events are ignored.
// False when no row matched.
bool dispatch(DesktopState& state, const Event& event);

// Waits for events and dispatches them until a quit has been confirmed.
void runMainLoop(DesktopState& state);

// Asks tReqSURETOEXIT; Yes sets exitRequested.
void confirmQuit(DesktopState& state);

// Disables the main window, then shows the owned window.
void openOwnedWindow(int window);
// Destroys the owned window, then enables the main window.
void closeOwnedWindow(int window);

}  // namespace pivora
