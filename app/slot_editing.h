#pragma once
// Filling the sixteen slots from picture files (the Add command and files
// dropped on the slot list or the preview), deleting the selected slot's
// picture, showing the selected slot, and storing the comment the user types.
#include <string>
#include <vector>

#include "app/desktop_state.h"

namespace pivora {

// The Add command: the open dialog, then the chosen files into the slots from
// the selected row on (from slot 1 when no row is selected).
void addPicturesCommand(DesktopState& state, const Event& event);

// Fills slots from `firstSlot` on with the files in their order: every file is
// decoded (on worker threads, while the main window takes no input), an
// accepted one fills the next slot, a refused one gets tReqWARNINGDIMENSION
// and leaves that slot as it was; files left after slot 16 are ignored.
// As many decoders run at once as state.import.threads says.
void addPictureFiles(DesktopState& state, std::vector<std::u16string> paths, int firstSlot);

// Puts a picture into its slot and selects it, named after the file (the
// comment from the file name), with where it came from.
void placePicture(DesktopState& state, int slot, Picture picture, std::u16string_view path, SlotOrigin origin);

// Takes the pictures decoded so far, in order; at the end the main window
// takes input again. A picture refused for its size or format may be
// fitted instead (the refusal's second button): it is then fitted into the
// slot it would have filled once the adding has ended, and the pictures
// after it fill the slots after that one.
void picturesDecoded(DesktopState& state, const Event& event);

// Escape or the main window's close box while pictures are being added:
// after tReqSTOPADDING the adding stops; the slots filled so far keep their
// pictures and the main window takes input again.
void stopAddingRequest(DesktopState& state, const Event& event);

// The Delete command (and the Delete key in the slot list): after
// tReqDELETEIMAGE the selected slot is emptied; nothing for an empty slot.
void deletePictureCommand(DesktopState& state, const Event& event);

// The selected slot's picture and comment, or a white preview and an empty,
// disabled comment field.
void showSelectedSlot(const DesktopState& state);

// Events of the slot list, the comment field and the preview canvas.
void slotListEvent(DesktopState& state, const Event& event);
void filesDropped(DesktopState& state, const Event& event);
void storeComment(DesktopState& state, const Event& event);

}  // namespace pivora
