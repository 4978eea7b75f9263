#pragma once
// File > Open (a project or a built pack, told apart by content), Save
// project, Save project as and the Recent submenu.
#include <string>

#include "app/desktop_state.h"

namespace pivora {

void openCommand(DesktopState& state, const Event& event);
void saveProjectCommand(DesktopState& state, const Event& event);
void saveProjectAsCommand(DesktopState& state, const Event& event);
// An entry of File > Recent; a file no longer there is said so and dropped.
void openRecentCommand(DesktopState& state, const Event& event);

// Opens the file as its content says. A project's pictures are decoded as
// Add decodes them, into the slots the project names; a file that cannot be
// opened gets tReqOPENFAILED with the reason and changes nothing. For a
// damaged pack whose slots can be told apart, tReqOPENINTACT asks whether
// to open the intact slots (No changes nothing). A pack is read and decoded
// off the window thread, which takes no input but a stop meanwhile; it is
// put into the window, or refused, as that ends. True when the file was
// taken (its pictures, or the whole pack, may still be on their way).
bool openFile(DesktopState& state, const std::u16string& path);

// Writes the pack as a project to the path; tReqPROJECTSAVEFAILED when that
// fails. On success the pack counts as saved there.
bool saveProjectTo(DesktopState& state, const std::u16string& path);

// Escape or the close box while a project's pictures are decoded: the slots
// filled so far stay, the others are named with those left empty.
// While a pack is read and decoded, nothing of it is opened and the window
// keeps what it had.
void stopOpening(DesktopState& state);

// Takes the next decoded pictures of a project being opened (PicturesDecoded
// while state.import.opening); at the end the slots left empty are named in
// one message. For a pack being opened, it takes the pack once it is read.
void takeOpenedPictures(DesktopState& state);

// After a build has replaced the pack at `output`: the slots taken from that
// file name their own slots of the new one, in the pack and in their rows.
void repointRowsAfterBuild(DesktopState& state, const std::u16string& output);

// File > Recent from state.places.recentFiles; disabled while empty.
void refreshRecentMenu(const DesktopState& state);

}  // namespace pivora
