#pragma once
// The desktop program's entry and exit: start-up in its fixed order, the main
// loop, and the shutdown that writes the preferences.
#include "app/desktop_state.h"
#include "localization/startup.h"

namespace pivora {

// Start-up after the platform exists and the state records hold their start
// values: the two fonts, the built-in pictures, folders, preferences and
// language and the remembered places, then the main window built hidden and
// shown maximized on the first start, else at the size and state the last
// sitting left. False when the main window could not be made.
bool startDesktop(DesktopState& state, const StartupEnvironment& environment);

// After a confirmed quit: the preferences, with the places and the main
// window's size and state, go back where they were found.
void shutDownDesktop(DesktopState& state);

// The whole run; the command line is handed to the toolkit only. Always 0.
int runDesktopProgram(int argc, char** argv);

}  // namespace pivora
