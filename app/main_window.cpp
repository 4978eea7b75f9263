/*
 * Builds the main window and keeps its texts, sizes and slot rows in step with the state.
 * buildMainWindow creates the parts, relabelMainWindow writes their texts, and applyWindowSize
 * lays out what depends on the measured bar heights. The texts go through one list of bindings,
 * replayed in full by relabelMainWindow and for the status bar alone by updateStatusSummary.
 * Events arrive through kDispatchRows, which the main loop reads. The heights in state.metrics are
 * measured during the build and must be set before anything is laid out by them.
 */
#include "app/main_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/build_window.h"
#include "app/commands.h"
#include "app/fit_window.h"
#include "app/help_commands.h"
#include "app/ids.h"
#include "app/language_switch.h"
#include "app/pack_dialogs.h"
#include "app/preview.h"
#include "app/project_commands.h"
#include "app/slot_editing.h"
#include "app/slot_moves.h"
#include "app/undo_commands.h"
#include "core/text.h"
#include "localization/language_keys.h"
#include "pack/pack_project.h"

namespace pivora {

namespace {

namespace k = keys;

constexpr int kToolbarPictureSize = 32;  // logical pixels: the pictures follow the screen's scale
// One width for each status field, in the order of the field numbers: title, author, quality,
// project.
constexpr int kStatusFieldWidths[] = {300, 300, 100, 500};
constexpr int kRowHeight = 25;

// The two columns take 25 + 220 = 245 of these 250.
constexpr int kSlotListWidth = 250;
constexpr int kNumberColumnWidth = 25;
constexpr int kPictureColumnWidth = 220;

// Right of the list, 5 apart.
constexpr int kCommentLabelX = kSlotListWidth + 5;
constexpr int kCommentLabelY = 3;  // below the toolbar, so its text lines up with the field's
// Holds only until fitCommentField has measured the label's text.
constexpr int kCommentLabelStartWidth = 200;
constexpr int kLabelFieldGap = 10;
// With the starting label width of 200 the field begins at 255 + 200 + 10 = 465.
constexpr int commentFieldX(int labelWidth) { return kCommentLabelX + labelWidth + kLabelFieldGap; }
constexpr int kCommentFieldWidth = 400;

constexpr int kCanvasX = kCommentLabelX;
// The comment row's 25 and a gap of 5.
constexpr int kCanvasTop = 30;    // below the toolbar, under the comment row
constexpr int kCanvasMargin = 5;  // kept from the right edge and from the status bar

// The toolbar's pictures drawn at the screen's scale from the drawings they
// were rendered from.
void drawToolbarPicturesFromTheirDrawings() {
    // Runs after addToolbarButtons, which makes the buttons it draws on. A layout entry that has
    // no command row, or whose row has no picture, is passed over.
    for (CommandId command : toolbarLayout())
        if (const CommandRow* row = findCommand(command); row && row->picture)
            setToolbarButtonDrawing(kMainWindow, command, builtinPictureDrawing(*row->picture));
}

// Positive sizes only: a negative one would mean a window below its minimum.
Rect sizedRect(int x, int y, Size size) { return {x, y, std::max(size.width, 0), std::max(size.height, 0)}; }

// Each of these makers sets the target and just the ids that applyTextBinding reads for that
// target; the other fields keep their defaults. A new kind of target needs a case there too.
constexpr TextBinding bindMenuTitle(MenuId menu, std::u16string_view key) {
    return {.target = TextTarget::MenuTitle, .menu = menu, .key = key};
}
constexpr TextBinding bindMenuEntry(CommandId command, std::u16string_view key, std::u16string_view suffix) {
    return {.target = TextTarget::MenuEntry, .command = command, .key = key, .suffix = suffix};
}
constexpr TextBinding bindToolbarTooltip(CommandId command, std::u16string_view key) {
    return {.target = TextTarget::ToolbarTooltip, .command = command, .key = key};
}
constexpr TextBinding bindListHeader(ControlId list, int column, std::u16string_view key) {
    return {.target = TextTarget::ListHeader, .control = list, .column = column, .key = key};
}
constexpr TextBinding bindControlText(ControlId control, std::u16string_view key) {
    return {.target = TextTarget::ControlText, .control = control, .key = key};
}
constexpr TextBinding bindControlTooltip(ControlId control, std::u16string_view key) {
    return {.target = TextTarget::ControlTooltip, .control = control, .key = key};
}
constexpr TextBinding bindAccessibleName(ControlId control, std::u16string_view key) {
    return {.target = TextTarget::AccessibleName, .control = control, .key = key};
}
constexpr TextBinding bindStatusField(StatusFieldId field, std::u16string_view key) {
    return {.target = TextTarget::StatusField, .field = field, .key = key};
}

// The texts that belong to no command.
constexpr TextBinding kControlTexts[] = {
    bindListHeader(kSlotList, 1, k::tMainIMAGES),
    bindControlText(kCommentLabel, k::tMainCOMMENT),
    bindControlTooltip(kCommentField, k::tMainCOMMENTTIP),
    bindAccessibleName(kPreviewCanvas, k::tMainPREVIEW),
    bindStatusField(kTitleField, k::tSbNAME),
    bindStatusField(kAuthorField, k::tsbAUTHOR),
    bindStatusField(kQualityField, k::tSbQUALITY),
    bindStatusField(kProjectField, k::tSbPROJECT),
    bindMenuTitle(kRecentMenu, k::tMenuRECENT),
};

// Menu titles and command texts come from the tables that also define the menus and commands, so a
// new row there is translated without a change here. A command without a tooltip key gets no
// tooltip binding.
std::vector<TextBinding> gatherTextBindings() {
    std::vector<TextBinding> bindings;
    for (const MenuRow& menu : menuTable()) bindings.push_back(bindMenuTitle(menu.menu, menu.titleKey));
    for (const CommandRow& row : commandTable()) {
        bindings.push_back(bindMenuEntry(row.command, row.textKey, row.textSuffix));
        if (!row.tooltipKey.empty()) bindings.push_back(bindToolbarTooltip(row.command, row.tooltipKey));
    }
    bindings.insert(bindings.end(), std::begin(kControlTexts), std::end(kControlTexts));
    return bindings;
}

// The project field: the project file's name, or that there is none yet,
// and whether there are changes not saved.
std::u16string projectStatus(const DesktopState& state) {
    const std::u16string_view path = state.projectPath;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken; "work/alps" gives "alps".
    std::u16string text = path.empty() ? textOrFallback(state.strings, k::tSbNOTSAVED)
                                       : std::u16string(path.substr(path.find_last_of(u'/') + 1));
    if (hasUnsavedChanges(state.history)) text += u" " + textOrFallback(state.strings, k::tSbUNSAVED);
    return text;
}

// What a status field shows after its label while a pack is open.
std::u16string statusValue(const DesktopState& state, StatusFieldId field) {
    const PackProject& pack = state.pack.pack;
    switch (field) {
    case kTitleField: return pack.title.text();
    case kAuthorField: return pack.author.text();
    case kProjectField: return projectStatus(state);
    // The quality field falls here, and so would a new field without a case of its own.
    default: return asciiToUtf16(std::to_string(pack.quality));
    }
}

void applyTextBinding(const DesktopState& state, const TextBinding& b) {
    // The suffix is the same in each language and is added behind the translated text.
    std::u16string text = textOrFallback(state.strings, b.key) + std::u16string(b.suffix);
    switch (b.target) {
    case TextTarget::MenuTitle: setMenuTitle(kMainWindow, b.menu, text); break;
    case TextTarget::MenuEntry: setMenuEntryText(kMainWindow, b.command, text); break;
    case TextTarget::ToolbarTooltip: setToolbarButtonTooltip(kMainWindow, b.command, text); break;
    case TextTarget::ListHeader: setListHeaderText(kMainWindow, b.control, b.column, text); break;
    case TextTarget::ControlText: setControlText(kMainWindow, b.control, text); break;
    case TextTarget::ControlTooltip: setControlTooltip(kMainWindow, b.control, text); break;
    case TextTarget::AccessibleName: setControlAccessibleName(kMainWindow, b.control, text); break;
    case TextTarget::StatusField:
        // With no pack open the label stands alone; with one open a space and the value follow it.
        if (state.pack.isOpen) text += u" " + statusValue(state, b.field);
        setStatusText(kMainWindow, b.field, text);
        break;
    }
}

// Needs the toolbar's height in the metrics, since the list begins right below the toolbar.
void buildSlotList(const DesktopState& state) {
    const ListColumn columns[] = {{u"#", kNumberColumnWidth}, {u"", kPictureColumnWidth}};
    // Its height is set with the window's size, once the status bar's is known.
    createReportList(kMainWindow, kSlotList, {0, state.metrics.toolbarHeight, kSlotListWidth, 0}, columns);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Slots count from 0 in the code and from 1 on the screen: slot 0 shows "1". The picture's
        // cell starts empty.
        const std::u16string cells[] = {asciiToUtf16(std::to_string(slot + 1)), {}};
        // The row's value is the filled marker, 1 or 0, which mirrorFilledMarker keeps up to date
        // later.
        addListRow(kMainWindow, kSlotList, cells, isSlotFilled(state.pack.pack, slot) ? 1 : 0);
    }
    selectListRow(kMainWindow, kSlotList, 0);
}

void quitCommand(DesktopState& state, const Event&) { confirmQuit(state); }
void sizeChange(DesktopState& state, const Event&) { applyWindowSize(state); }

// The order of these rows does not decide between a general and a particular one, because findRow
// prefers the particular. The recent files need one row each, so a change of kRecentFileCount has
// to be followed here. Commands without a row reach languageCommand, where switchLanguage ignores
// those outside the Languages range.
constexpr DispatchRow kDispatchRows[] = {
    onCommand(kCommandNew, newPackCommand),
    onCommand(kCommandOpen, openCommand),
    onCommand(kCommandSaveProject, saveProjectCommand),
    onCommand(kCommandSaveProjectAs, saveProjectAsCommand),
    onCommand(CommandId{idNumber(kFirstRecentCommand) + 0}, openRecentCommand),
    onCommand(CommandId{idNumber(kFirstRecentCommand) + 1}, openRecentCommand),
    onCommand(CommandId{idNumber(kFirstRecentCommand) + 2}, openRecentCommand),
    onCommand(CommandId{idNumber(kFirstRecentCommand) + 3}, openRecentCommand),
    onCommand(CommandId{idNumber(kFirstRecentCommand) + 4}, openRecentCommand),
    onCommand(kCommandBuild, buildCommand),
    onCommand(kCommandProperties, propertiesCommand),
    onCommand(kCommandQuit, quitCommand),
    onCommand(kCommandAddPictures, addPicturesCommand),
    onCommand(kCommandDeletePicture, deletePictureCommand),
    onCommand(kCommandFitPicture, fitPictureCommand),
    onCommand(kCommandOpenHelp, openHelpCommand),
    onCommand(kCommandAbout, aboutCommand),
    onCommand(kCommandMakerWebSite, makerWebSiteCommand),
    onCommand(kCommandPartnerWebSite, partnerWebSiteCommand),
    onCommand(kCommandMoveUp, moveUpCommand),
    onCommand(kCommandMoveDown, moveDownCommand),
    onCommand(kCommandAddPicturesHere, addPicturesCommand),
    onCommand(kCommandUndo, undoCommand),
    onCommand(kCommandRedo, redoCommand),
    onAnyOtherCommand(languageCommand),
    onControl(kSlotList, slotListEvent),
    onControl(kSlotList, ControlEventType::DeletePressed, deletePictureCommand),
    onControl(kSlotList, ControlEventType::FilesDropped, filesDropped),
    onControl(kSlotList, ControlEventType::ContextMenu, slotContextMenu),
    onControl(kSlotList, ControlEventType::RowDragged, slotRowDragged),
    onControl(kCommentField, ControlEventType::TextChanged, storeComment),
    onControl(kPreviewCanvas, ControlEventType::FilesDropped, filesDropped),
    onWindowEvent(EventKind::CloseRequest, quitCommand),
    onWindowEvent(EventKind::SizeChange, sizeChange),
    onWindowEvent(EventKind::PicturesDecoded, picturesDecoded),
    onWindowEvent(EventKind::StopRequest, stopAddingRequest),
    onWindowEvent(EventKind::BuildFinished, buildFinished),
};

}  // namespace

std::span<const DispatchRow> mainWindowDispatchRows() { return kDispatchRows; }

// Gathered on the first call and kept, so the returned span stays valid. A language change needs
// no new list: the bindings hold keys, and the texts are looked up each time they are applied.
std::span<const TextBinding> mainWindowTextBindings() {
    static const std::vector<TextBinding> bindings = gatherTextBindings();
    return bindings;
}

// Gives the largest size of the pack picture's shape that fits right of the list and between the
// bars. A client area smaller than the fixed parts gives negative sizes, which the caller has to
// clamp, as applyWindowSize does with sizedRect.
Size fitPreviewCanvas(const MainWindowMetrics& metrics, int clientWidth, int clientHeight) {
    const std::int32_t availableWidth = clientWidth - kCanvasX - kCanvasMargin;
    const std::int32_t availableHeight =
        clientHeight - metrics.toolbarHeight - metrics.statusBarHeight - kCanvasTop - kCanvasMargin;
    // The full width is tried first, and the height decides only when that comes out too tall. For
    // a 16:9 shape, 740 x 605 available gives 740 x 416, rounded down; 740 x 305 would need 416 in
    // height, so it gives 542 x 305.
    const std::int32_t heightForWidth = availableWidth * kPictureHeight / kPictureWidth;
    if (heightForWidth > availableHeight) return {availableHeight * kPictureWidth / kPictureHeight, availableHeight};
    return {availableWidth, heightForWidth};
}

void fitCommentField() {
    // The text is measured in physical pixels while the control rectangles are logical, hence the
    // conversion. If needed is 60, the label becomes 70 wide and the field starts at 255 + 70 + 10
    // = 335.
    const int needed = physicalToLogical(kMainWindow, textWidthPhysical(kMainWindow, kCommentLabel) + 2);
    Rect label = controlRect(kMainWindow, kCommentLabel);
    label.width = needed + 10;
    setControlRect(kMainWindow, kCommentLabel, label);
    Rect field = controlRect(kMainWindow, kCommentField);
    field.x = commentFieldX(controlRect(kMainWindow, kCommentLabel).width);
    setControlRect(kMainWindow, kCommentField, field);
}

void relabelMainWindow(DesktopState& state) {
    for (const TextBinding& binding : mainWindowTextBindings()) applyTextBinding(state, binding);
    // Measures the comment label, so it must follow the loop that writes the label's new text.
    fitCommentField();
    // A screen reader names the field by its label and the list by its
    // picture column.
    setControlAccessibleName(kMainWindow, kCommentField, controlText(kMainWindow, kCommentLabel));
    setControlAccessibleName(kMainWindow, kSlotList, listHeaderText(kMainWindow, kSlotList, 1));
}

void updateStatusSummary(const DesktopState& state) {
    for (const TextBinding& binding : mainWindowTextBindings())
        if (binding.target == TextTarget::StatusField) applyTextBinding(state, binding);
}

// The pack decides and the list only copies it, so call this after the slot has changed, not
// before.
void mirrorFilledMarker(const DesktopState& state, int slot) {
    setListRowValue(kMainWindow, kSlotList, slot, isSlotFilled(state.pack.pack, slot) ? 1 : 0);
}

// Clears the names in the list but not the pack: the markers are read from the pack again, so they
// turn to 0 only if its slots were emptied first.
void emptySlotRows(const DesktopState& state) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        setListCellText(kMainWindow, kSlotList, slot, 1, u"");
        mirrorFilledMarker(state, slot);
    }
}

// Returns false only when the window itself cannot be created. The steps depend on each other: the
// toolbar's height places the controls, the texts come before the status bar is measured, and both
// heights are needed for the final sizes.
bool buildMainWindow(DesktopState& state) {
    WindowDescription description;
    description.window = kMainWindow;
    description.title = std::u16string(kMainWindowTitle);
    description.clientSize = kRestoredClientSize;
    description.icon = state.programIcon;
    if (!createWindow(description)) return false;

    if (createMenuBar(kMainWindow)) addMenus(state);  // the window goes on without a menu bar
    // Stays 0 when there is no toolbar, so the controls below move up to the top edge.
    state.metrics.toolbarHeight = 0;
    if (createToolbar(kMainWindow, kToolbarPictureSize)) {
        addToolbarButtons(state);
        drawToolbarPicturesFromTheirDrawings();
        state.metrics.toolbarHeight = toolbarHeight(kMainWindow);
    }
    createStatusBar(kMainWindow, kStatusFieldWidths);
    const int toolbar = state.metrics.toolbarHeight;
    buildSlotList(state);
    createLabel(kMainWindow, kCommentLabel, {kCommentLabelX, toolbar + kCommentLabelY, kCommentLabelStartWidth, kRowHeight},
                u"");
    createField(kMainWindow, kCommentField,
                {commentFieldX(kCommentLabelStartWidth), toolbar, kCommentFieldWidth, kRowHeight}, u"",
                {static_cast<int>(kCommentUnits), false});
    // Created without a size; applyWindowSize gives it one further down, once both bar heights are
    // known.
    createCanvas(kMainWindow, kPreviewCanvas, {kCanvasX, toolbar + kCanvasTop, 0, 0});

    // The texts, then the heights that depend on them and the sizes that
    // depend on the heights.
    relabelMainWindow(state);
    state.metrics.statusBarHeight = statusBarHeight(kMainWindow);
    applyWindowSize(state);

    refreshCommands(state);
    // The list and the comment field start out disabled, though the first row is already selected.
    setControlEnabled(kMainWindow, kSlotList, false);
    setControlEnabled(kMainWindow, kCommentField, false);
    const ControlId tabOrder[] = {kSlotList, kCommentField};
    setTabOrder(kMainWindow, tabOrder);
    addShortcuts();
    refreshRecentMenu(state);
    return true;
}

// Runs at the end of the build and on each size change. Positions stay as they are; only the
// list's height and the canvas's size follow the client area.
void applyWindowSize(DesktopState& state) {
    const Size client = clientSize(kMainWindow);
    const MainWindowMetrics& m = state.metrics;
    Rect list = controlRect(kMainWindow, kSlotList);
    list.height = std::max(client.height - m.toolbarHeight - m.statusBarHeight, 0);
    setControlRect(kMainWindow, kSlotList, list);
    const Rect canvas = controlRect(kMainWindow, kPreviewCanvas);
    setControlRect(kMainWindow, kPreviewCanvas,
                   sizedRect(canvas.x, canvas.y, fitPreviewCanvas(m, client.width, client.height)));
    // The canvas keeps its content at the top left, new area is white, and
    // the selected slot's picture is drawn again at the new size.
    const int slot = selectedListRow(kMainWindow, kSlotList);
    // A negative row means that none is selected, and it has to be ruled out before the slot is
    // used as an index into the pack.
    if (state.pack.isOpen && slot >= 0 && isSlotFilled(state.pack.pack, slot))
        drawPreview(slotOf(state.pack.pack, slot).picture);
}

}  // namespace pivora
