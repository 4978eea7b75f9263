/*
 * Runs the New-pack and Properties dialogs from one layout and one set of handlers, told apart by
 * a set of control numbers and a set of text keys. A command opens a dialog with starting values.
 * The handlers for OK call a confirm function, which reads the controls, writes the pack and
 * brings the main window up to date, and they close the dialog only when it returns true. What the
 * user types stays in the controls until then, so Cancel has nothing to put back. Opening a
 * project or a built pack also ends in showPackInWindow, so a pack reaches the main window the
 * same way from every source.
 */
#include "app/pack_dialogs.h"

#include <array>
#include <cstdio>
#include <string>

#include "app/commands.h"
#include "app/dialog_layout.h"
#include "app/ids.h"
#include "app/main_window.h"
#include "app/preview.h"
#include "app/slot_editing.h"
#include "app/undo_commands.h"
#include "core/text.h"
#include "localization/language_keys.h"
#include "pack/pack_project.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace pivora {

namespace {

namespace k = keys;
using enum DialogControlKind;

// The two dialogs share one shape; they differ in their window, their
// controls' numbers (pack_dialogs.h) and their texts.

struct PackDialogKeys {
    // The key sets below fill these members by position, so a new member or another order must be
    // carried into both of them.
    std::u16string_view title, general, titleLabel, titleTip, authorLabel, authorTip, dateLabel, qualityLabel, help,
        helpText;
};

// The layout keeps 5 free at the edges: the frames run from 5 to 720 of 725, and the buttons end
// at 245 + 25 = 270 of 275.
constexpr Size kPackDialogSize{725, 275};
constexpr int kHeaderUnits = static_cast<int>(kHeaderTextUnits);

// Rows are 30 apart, and a label sits 3 below the top of its field so that their texts line up:
// the title's label is at 33, its field at 30. The title key is not used here, since it names the
// window and not a control.
constexpr std::array<DialogControl, 14> packDialogControls(const PackDialogIds& id, const PackDialogKeys& key) {
    return {{
        {id.general, Frame, {5, 5, 715, 150}, key.general},
        {id.titleLabel, Label, {15, 33, 225, 25}, key.titleLabel},
        {id.title, Field, {250, 30, 465, 25}, {}, key.titleTip, kHeaderUnits},
        {id.authorLabel, Label, {15, 63, 225, 25}, key.authorLabel},
        {id.author, Field, {250, 60, 465, 25}, {}, key.authorTip, kHeaderUnits},
        {id.dateLabel, Label, {15, 93, 225, 25}, key.dateLabel},
        {id.date, ReadOnlyField, {250, 90, 100, 25}},
        {id.qualityLabel, Label, {15, 123, 225, 25}, key.qualityLabel},
        {id.quality, Slider, {250, 120, 200, 25}, {}, {}, kMaxQuality, kMinQuality},
        {id.qualityNumber, Label, {455, 123, 30, 25}},
        {id.help, Frame, {5, 160, 715, 80}, key.help},
        {id.helpText, Label, {15, 185, 700, 40}, key.helpText},
        {id.ok, Button, {515, 245, 100, 25}, k::tGenOK},
        {id.cancel, Button, {620, 245, 100, 25}, k::tGenCANCEL},
    }};
}

constexpr PackDialogKeys kNewPackKeys{k::tNewTITLE,  k::tNewGENERAL, k::tNewTOVINAME, k::tNewTOVINAMETIP,
                                      k::tNewAUTHOR, k::tNewAUTHORTIP, k::tNewDATE,  k::tNewQUALITY,
                                      k::tNewHELP,   k::tNewHELPTEXT};
// Built when compiling and kept for the whole run, so the span handed to openPackDialog never
// outlives its controls.
constexpr auto kNewPackControls = packDialogControls(kNewPackIds, kNewPackKeys);

constexpr PackDialogKeys kPropertiesKeys{k::tPropertiesTITLE,  k::tPropertiesGENERAL,   k::tPropertiesTOVINAME,
                                         k::tPropertiesTOVINAMETIP, k::tPropertiesAUTHOR, k::tPropertiesAUTHORTIP,
                                         k::tPropertiesDATE,   k::tPropertiesQUALITY,   k::tPropertiesHELP,
                                         k::tPropertiesHELPTEXT};
constexpr auto kPropertiesControls = packDialogControls(kPropertiesIds, kPropertiesKeys);

std::u16string decimal(int value) { return asciiToUtf16(std::to_string(value)); }

// "%yyyy-%mm-%dd" of today's local date.
std::u16string todayText() {
    const LocalDate d = localDate();
    // Four, two and two digits with two hyphens make 10 characters, which leaves room for the end
    // mark; March comes out as "03".
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return asciiToUtf16(text);
}

// Builds the dialog with these starting values and shows it; nothing happens
// when its window cannot be made.
void openPackDialog(DesktopState& state, const PackDialogIds& id, std::u16string_view titleKey,
                    std::span<const DialogControl> controls, std::u16string_view title, std::u16string_view author,
                    int quality) {
    // The window is filled first and shown last, so the user never sees it without its values. The
    // caller's title and author may be views into the pack, which is not changed here.
    if (!buildDialog(state, {id.window, titleKey, kPackDialogSize, controls, id.title})) return;
    setControlText(id.window, id.title, title);
    setControlText(id.window, id.author, author);
    setControlText(id.window, id.date, todayText());
    setControlValue(id.window, id.quality, quality);
    // The number beside the slider is written here as well, because showQuality runs only when an
    // event comes from the slider.
    setControlText(id.window, id.qualityNumber, decimal(quality));
    setDialogButtons(id.window, id.ok, id.cancel);
    openOwnedWindow(id.window);
}

// The dialog's title, or nothing after tReqNONAME for an empty one. A title
// of spaces is a title.
std::optional<std::u16string> dialogTitle(const DesktopState& state, const PackDialogIds& id) {
    // Only a text of no characters is refused; the caller gets nothing back and must leave the
    // pack as it is.
    std::u16string title = controlText(id.window, id.title);
    if (!title.empty()) return title;
    showMessage(MessageKind::Refusal, state.text(k::tReqNONAME));
    return std::nullopt;
}

// Reads author and quality straight from the controls, so it must run while the dialog still
// exists; the OK handlers therefore close the window afterwards. The title is passed in because
// dialogTitle has already checked it.
void storeDialogHeader(DesktopState& state, const PackDialogIds& id, const std::u16string& title) {
    setHeaderFields(state.pack.pack, title, controlText(id.window, id.author), controlValue(id.window, id.quality));
}

// The control numbers are a template argument, so each dialog gets a plain function of its own
// that fits a dispatch row, with no need to look up which dialog sent the event.
template <const PackDialogIds& id>
void showQuality(DesktopState&, const Event&) {
    setControlText(id.window, id.qualityNumber, decimal(controlValue(id.window, id.quality)));
}

// Serves Cancel and the close box alike.
template <const PackDialogIds& id>
void closeDialog(DesktopState&, const Event&) {
    closeOwnedWindow(id.window);
}

// A refused title leaves the window open with its entries, so the user can correct them and press
// OK again.
void newPackOk(DesktopState& state, const Event&) {
    if (confirmNewPack(state)) closeOwnedWindow(kNewPackIds.window);
}

void propertiesOk(DesktopState& state, const Event&) {
    if (confirmProperties(state)) closeOwnedWindow(kPropertiesIds.window);
}

// The title and author fields have no row: nothing reacts while they are typed in, and they are
// read on OK.
constexpr DispatchRow kNewPackRows[] = {
    onControl(kNewPackIds.quality, showQuality<kNewPackIds>),
    onControl(kNewPackIds.ok, newPackOk),
    onControl(kNewPackIds.cancel, closeDialog<kNewPackIds>),
    onWindowEvent(EventKind::CloseRequest, closeDialog<kNewPackIds>),
};

// The same four events as in the New-pack rows, bound to this dialog's numbers; a control added to
// the shared layout needs a row in both tables if it is to react.
constexpr DispatchRow kPropertiesRows[] = {
    onControl(kPropertiesIds.quality, showQuality<kPropertiesIds>),
    onControl(kPropertiesIds.ok, propertiesOk),
    onControl(kPropertiesIds.cancel, closeDialog<kPropertiesIds>),
    onWindowEvent(EventKind::CloseRequest, closeDialog<kPropertiesIds>),
};

}  // namespace

std::span<const DispatchRow> newPackDialogDispatchRows() { return kNewPackRows; }
std::span<const DispatchRow> propertiesDialogDispatchRows() { return kPropertiesRows; }

void newPackCommand(DesktopState& state, const Event&) {
    // The question is asked only while a pack is open, and agreeing to it changes nothing yet: the
    // old pack stays until OK, so Cancel in the dialog still keeps it.
    if (state.pack.isOpen && !showMessage(MessageKind::Question, state.text(k::tReqNEWWARNING))) return;
    openPackDialog(state, kNewPackIds, kNewPackKeys.title, kNewPackControls, u"", u"", kDefaultQuality);
}

void propertiesCommand(DesktopState& state, const Event&) {
    const PackProject& pack = state.pack.pack;
    openPackDialog(state, kPropertiesIds, kPropertiesKeys.title, kPropertiesControls, pack.title.view(),
                   pack.author.view(), pack.quality);
}

// The title is checked before anything is emptied, so a refusal costs the user nothing. The pack
// is reset before the rows are rewritten from it.
bool confirmNewPack(DesktopState& state) {
    const std::optional<std::u16string> title = dialogTitle(state, kNewPackIds);
    if (!title) return false;
    resetPack(state.pack.pack);
    // The recorded steps belong to the pack just emptied and must not be applied to the new one.
    clearHistory(state.history);
    state.projectPath.clear();
    emptySlotRows(state);
    showSelectedSlot(state);  // every slot is empty now
    // Must follow resetPack, which would otherwise empty the header again, and come before
    // showPackInWindow, whose status fields show title, author and quality.
    storeDialogHeader(state, kNewPackIds, *title);
    showPackInWindow(state);
    return true;
}

void showPackInWindow(DesktopState& state) {
    // Set before the status is written, because the fields show their values only while a pack is
    // open.
    state.pack.isOpen = true;
    updateStatusSummary(state);
    refreshCommands(state);
    setControlEnabled(kMainWindow, kSlotList, true);
    selectListRow(kMainWindow, kSlotList, 0);
    // Picture files dropped on the list or the preview fill slots as Add does.
    acceptFileDrops(kMainWindow, kSlotList, true);
    acceptFileDrops(kMainWindow, kPreviewCanvas, true);
    allowRowDragging(kMainWindow, kSlotList, true);
}

bool confirmProperties(DesktopState& state) {
    const std::optional<std::u16string> title = dialogTitle(state, kPropertiesIds);
    if (!title) return false;
    // The old header and the selected row are taken before storeDialogHeader overwrites the pack;
    // afterwards the old values would be lost to undo.
    EditStep step;
    step.header = copyHeader(state.pack.pack);
    step.selectedRow = selectedListRow(kMainWindow, kSlotList);
    storeDialogHeader(state, kPropertiesIds, *title);
    // OK without a change is no step to undo.
    if (!sameHeader(*step.header, state.pack.pack)) recordChange(state, std::move(step));
    // Comes after the change is recorded, since the status also tells whether there are unsaved
    // changes.
    updateStatusSummary(state);
    return true;
}

}  // namespace pivora
