#pragma once
// Building the pack from the main window: the checks and the save dialog, the
// progress window (window 4) while a worker runs the build, the cancel
// question, and the closing message.
#include <span>
#include <string>

#include "app/desktop_state.h"
#include "app/main_loop.h"

namespace pivora {

// The Build command: ignored while a build runs; tReqMISSINGIMAGES unless all
// sixteen slots are filled; the save dialog, ".tovi" appended unless the name
// ends in it, tReqFILEEXISTS for an existing file; then startBuildTo.
void buildCommand(DesktopState& state, const Event& event);

// The name the save dialog proposes for a title, and the folder it starts in:
// the text after the title's last "\" and the text before it; no name when it
// is empty or holds a control character or one of " * / : < > ? \ |.
struct ProposedFile {
    std::u16string name;
    std::u16string folder;
};
ProposedFile proposedPackFile(std::u16string_view title);

// Disables the main window, opens the progress window and starts the worker;
// returns at once. False (nothing started) when the window cannot be made.
bool startBuildTo(DesktopState& state, const std::u16string& path);

enum class BuildOutcome { Finished, Cancelled, Failed };
struct BuildEnd {
    BuildOutcome outcome = BuildOutcome::Finished;
    std::string reason;  // Failed: the system's words, when it gave any
};
// On BuildFinished: the complete file takes the target's place unless a
// cancel was confirmed, the flags are reset, the progress window closes and
// the main window takes input again.
BuildEnd endBuild(DesktopState& state);
// endBuild, then tReqFINISHED, tReqCANCELLED or tReqSAVEFAILED with the
// system's reason.
void buildFinished(DesktopState& state, const Event& event);

// The Cancel button and the close box of the progress window: the worker is
// held while tReqCANCEL is open; Yes cancels; the window stays open.
void requestCancel(DesktopState& state, const Event& event);

bool isBuilding(const DesktopState& state);

std::span<const DispatchRow> progressWindowDispatchRows();

}  // namespace pivora
