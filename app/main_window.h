#pragma once
// The main window (window 0): its frame, menu bar, toolbar, status bar, the
// slot list, the comment label and field and the preview canvas, and the rules
// that lay them out.
#include "app/desktop_state.h"
#include "platform/windows.h"

namespace pivora {

inline constexpr std::u16string_view kMainWindowTitle = u"Pivora Builder v1.0 (x86) - Kestravo";
// The restored window's client area before the menu bar takes its height.
inline constexpr Size kRestoredClientSize{1280, 720};

// Builds the window hidden, with the texts the string table holds now, and
// measures T and S. False when the window cannot be made.
bool buildMainWindow(DesktopState& state);

// The canvas's size for a client area of clientWidth x clientHeight: as large
// as the room right of the list allows (5 from the right edge and from the
// status bar), in the pictures' 3840 : 2160 shape, truncating.
Size fitPreviewCanvas(const MainWindowMetrics& metrics, int clientWidth, int clientHeight);

// Sizes the comment label to its text and puts the field 10 to its right.
void fitCommentField();

// After a change of the main window's size: the list reaches the status bar,
// the canvas is fitted again.
void applyWindowSize(DesktopState& state);

}  // namespace pivora
