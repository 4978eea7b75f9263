#include "app/slot_editing.h"

#include <utility>

#include "app/fit_window.h"
#include "app/ids.h"
#include "app/main_window.h"
#include "app/picture_import.h"
#include "app/preview.h"
#include "app/project_commands.h"
#include "app/undo_commands.h"
#include "localization/language_keys.h"
#include "pack/pack_project.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/windows.h"

namespace pivora {

namespace {

namespace k = keys;

// The folder part of a path, separator included; empty for a bare name.
std::u16string folderOf(std::u16string_view path) {
    const std::size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, cut + 1));
}

int selectedSlot() { return selectedListRow(kMainWindow, kSlotList); }

// The picture goes into its slot and the slot is selected; its preview is
// drawn by showPreviewOf, once for the last of the pictures taken together.
void acceptPicture(DesktopState& state, int slot, Picture picture, std::u16string_view path, SlotOrigin origin) {
    const std::u16string name = commentFromFileName(path);
    // What the slot held goes into the adding's step, for undo.
    state.import.step.slots.push_back(
        {slot, std::exchange(slotOf(state.pack.pack, slot), ImageSlot{}), listCellText(kMainWindow, kSlotList, slot, 1)});
    setListCellText(kMainWindow, kSlotList, slot, 1, name);
    fillSlot(state.pack.pack, slot, std::move(picture), name, std::move(origin));
    mirrorFilledMarker(state, slot);
    selectListRow(kMainWindow, kSlotList, slot);
    scrollListRowIntoView(kMainWindow, kSlotList, slot);
    setControlText(kMainWindow, kCommentField, name);
    setControlEnabled(kMainWindow, kCommentField, true);
    state.import.lastFolder = folderOf(path);
}

void showPreviewOf(const DesktopState& state, int slot) {
    drawPreview(slotOf(state.pack.pack, slot).picture);
    describePreview(listCellText(kMainWindow, kSlotList, slot, 1));
}

void finishImport(DesktopState& state) {
    state.import.decoding.reset();  // stops the workers and waits for them
    setWindowStoppable(kMainWindow, false);
    setBusy(false);
    setWindowEnabled(kMainWindow, true);
    // The pictures taken by one adding are undone together.
    EditStep step = std::exchange(state.import.step, EditStep{});
    if (!step.slots.empty()) recordChange(state, std::move(step));
    fitNextWaitingPicture(state);
}

}  // namespace

void placePicture(DesktopState& state, int slot, Picture picture, std::u16string_view path, SlotOrigin origin) {
    state.import.step = EditStep{};
    state.import.step.selectedRow = selectedSlot();
    acceptPicture(state, slot, std::move(picture), path, std::move(origin));
    recordChange(state, std::exchange(state.import.step, EditStep{}));  // undone as one step
    showPreviewOf(state, slot);
}

void addPicturesCommand(DesktopState& state, const Event&) {
    std::vector<std::u16string> paths =
        chooseFilesToOpen(state.text(k::tReqOPENFILE), state.text(k::tReqOPENPATTERN), state.import.lastFolder);
    if (paths.empty()) return;
    // With no row selected (after a click below the last row) the slots are
    // filled from the first.
    const int selected = selectedSlot();
    addPictureFiles(state, std::move(paths), selected >= 0 ? selected : 0);
}

void addPictureFiles(DesktopState& state, std::vector<std::u16string> paths, int firstSlot) {
    if (paths.empty() || state.import.decoding || firstSlot < 0 || firstSlot >= kSlotCount) return;
    setWindowEnabled(kMainWindow, false);
    setWindowStoppable(kMainWindow, true);  // Escape and the close box ask whether to stop
    setBusy(true);
    state.import.nextSlot = firstSlot;
    state.import.step = EditStep{};
    state.import.step.selectedRow = selectedSlot();
    state.import.decoding = std::make_shared<PictureDecoding>(std::move(paths), state.import.threads);
}

void picturesDecoded(DesktopState& state, const Event&) {
    PictureImport& import = state.import;
    if (import.opening) {
        takeOpenedPictures(state);
        return;
    }
    if (!import.decoding) return;  // posted before an earlier import ended
    // Of the pictures taken here only the last one's preview could be seen:
    // it is drawn before a message and when they are all in.
    int unshown = -1;
    const auto showLast = [&] {
        if (unshown >= 0) showPreviewOf(state, unshown);
        unshown = -1;
    };
    while (std::optional<DecodedPicture> decoded = import.decoding->takeNext()) {
        if (!decoded->ok()) {
            // A picture of another size, or of a format only fitting reads.
            const bool fittable =
                decoded->error == PictureError::WrongSize || decoded->error == PictureError::UnknownFormat;
            decoded.reset();  // released before the message
            showLast();
            // Which of many chosen files it was, under the message itself.
            const std::u16string text =
                state.text(k::tReqWARNINGDIMENSION) + u"\n\n" + commentFromFileName(import.decoding->lastPath());
            if (!fittable) {
                showMessage(MessageKind::Refusal, text);
                continue;
            }
            if (!showRefusalWithChoice(text, textOrFallback(state.strings, k::tReqFITOFFER))) continue;
            // The slot is kept for the picture to be fitted.
            state.waitingFits.push_back({import.decoding->lastPath(), import.nextSlot});
            if (import.nextSlot == kSlotCount - 1) {
                import.decoding->stop();
                finishImport(state);
                return;
            }
            ++import.nextSlot;
            continue;
        }
        acceptPicture(state, import.nextSlot, std::move(decoded->picture), import.decoding->lastPath(),
                      SlotOrigin{filesystemPath(import.decoding->lastPath())});
        unshown = import.nextSlot;
        if (import.nextSlot == kSlotCount - 1) {
            // The sixteenth slot is filled: the files left are ignored.
            import.decoding->stop();
            showLast();
            finishImport(state);
            return;
        }
        ++import.nextSlot;
    }
    showLast();
    if (import.decoding->done()) finishImport(state);
}

void stopAddingRequest(DesktopState& state, const Event&) {
    if (!state.import.decoding && !state.import.packOpening) return;  // asked for after the last picture came in
    if (!showMessage(MessageKind::Question, textOrFallback(state.strings, k::tReqSTOPADDING))) return;
    if (state.import.opening) {
        stopOpening(state);
        return;
    }
    // The pictures already in their slots stay; the ones being decoded stop,
    // and the ones decoded but not yet taken are dropped with the rest.
    state.import.decoding->stop();
    finishImport(state);
}

void deletePictureCommand(DesktopState& state, const Event&) {
    const int slot = selectedSlot();
    if (slot < 0 || !isSlotFilled(state.pack.pack, slot)) return;
    if (!showMessage(MessageKind::Question, state.text(k::tReqDELETEIMAGE))) return;
    EditStep step;
    step.selectedRow = slot;
    step.slots.push_back({slot, std::exchange(slotOf(state.pack.pack, slot), ImageSlot{}),
                          listCellText(kMainWindow, kSlotList, slot, 1)});
    setListCellText(kMainWindow, kSlotList, slot, 1, u"");
    clearSlot(state.pack.pack, slot);
    mirrorFilledMarker(state, slot);
    showSelectedSlot(state);
    recordChange(state, std::move(step));
}

void showSelectedSlot(const DesktopState& state) {
    const int slot = selectedSlot();
    if (slot >= 0 && isSlotFilled(state.pack.pack, slot)) {
        showPreviewOf(state, slot);
        setControlText(kMainWindow, kCommentField, slotOf(state.pack.pack, slot).comment);
        setControlEnabled(kMainWindow, kCommentField, true);
        return;
    }
    setControlText(kMainWindow, kCommentField, u"");
    setControlEnabled(kMainWindow, kCommentField, false);
    clearPreview();
}

void slotListEvent(DesktopState& state, const Event& event) {
    // Another slot chosen ends the typing into the comment of the last one.
    if (event.type == ControlEventType::SelectionChanged) endTyping(state.history);
    showSelectedSlot(state);
}

void filesDropped(DesktopState& state, const Event& event) {
    std::vector<std::u16string> paths = takeDroppedFiles();  // every drop's files, to keep them in step
    if (!state.pack.isOpen) return;
    // On a row: from that row; below the last row or on the preview: from the
    // selected row, as Add does.
    int first = event.control == kSlotList ? event.row : -1;
    if (first < 0) first = selectedSlot();
    addPictureFiles(state, std::move(paths), first >= 0 ? first : 0);
}

void storeComment(DesktopState& state, const Event&) {
    const int slot = selectedSlot();
    if (slot < 0 || !isSlotFilled(state.pack.pack, slot)) return;
    std::u16string& comment = slotOf(state.pack.pack, slot).comment;
    const bool stepBegins = state.history.typingSlot != slot;
    recordTyping(state.history, slot, comment, slot);
    comment = controlText(kMainWindow, kCommentField);
    if (stepBegins) noteChange(state);
}

}  // namespace pivora
