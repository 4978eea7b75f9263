#include "app/main_window.h"

#include <algorithm>
#include <string>

#include "app/ids.h"
#include "localization/language_catalogue.h"
#include "localization/language_keys.h"
#include "platform/text.h"

namespace pivora {

namespace {

constexpr int kToolbarPictureSize = 32;  // physical pixels, whatever the dots per inch
constexpr int kStatusFieldWidths[] = {300, 300, 100};
constexpr int kSlotListWidth = 250;
constexpr int kCommentLabelX = 255;
constexpr int kCommentLabelStartWidth = 200;
constexpr int kCommentFieldOffset = 265;  // from the label's width: 10 right of its right edge
constexpr int kCommentFieldWidth = 400;
constexpr int kRowHeight = 25;
constexpr int kCanvasX = 255;
constexpr int kCanvasTop = 30;  // below T

void buildMenuBar(DesktopState& state) {
    if (!createMenuBar(kMainWindow)) return;  // the window goes on without one
    const auto entry = [&](int menu, int command, std::u16string_view key, BuiltinPicture picture, bool enabled) {
        addMenuEntry(kMainWindow, menu, command, state.text(key), &state.picture(picture));
        if (!enabled) setMenuEntryEnabled(kMainWindow, command, false);
    };

    const int file = addMenu(kMainWindow, state.text(keys::tMenuFILE));
    entry(file, kCommandNew, keys::tMenuNEW, BuiltinPicture::New, true);
    entry(file, kCommandBuild, keys::tMenuBUILD, BuiltinPicture::Build, false);
    addMenuSeparator(kMainWindow, file);
    entry(file, kCommandQuit, keys::tMenuQUIT, BuiltinPicture::Quit, true);

    const int edit = addMenu(kMainWindow, state.text(keys::tMenuEDIT));
    entry(edit, kCommandProperties, keys::tMenuPROPERTIES, BuiltinPicture::Properties, false);
    addMenuSeparator(kMainWindow, edit);
    entry(edit, kCommandAddPictures, keys::tMenuADDIMAGE, BuiltinPicture::Add, false);
    entry(edit, kCommandDeletePicture, keys::tMenuDELETEIMAGE, BuiltinPicture::Delete, false);

    const int languages = addMenu(kMainWindow, state.text(keys::tMenuLANGUAGES));
    for (const LanguageMenuEntry& e : buildLanguagesMenuEntries(state.catalogue, state.localization)) {
        addMenuEntry(kMainWindow, languages, e.menuId, e.text, nullptr);
        if (e.checked) setMenuEntryChecked(kMainWindow, e.menuId, true);
    }

    const int help = addMenu(kMainWindow, state.text(keys::tMenuHELP));
    entry(help, kCommandOpenHelp, keys::tMenuOPENHELP, BuiltinPicture::Help, true);
    addMenuSeparator(kMainWindow, help);
    entry(help, kCommandAbout, keys::tMenuABOUT, BuiltinPicture::About, true);
    addMenuSeparator(kMainWindow, help);
    // The translation ends its text with a space where one is wanted.
    addMenuEntry(kMainWindow, help, kCommandMakerWebSite, std::u16string(state.text(keys::tMenuOPENWEB)) + u"Kestravo",
                 &state.picture(BuiltinPicture::Web));
    addMenuEntry(kMainWindow, help, kCommandPartnerWebSite, std::u16string(state.text(keys::tMenuOPENWEB)) + u"Duskwend",
                 &state.picture(BuiltinPicture::Web));
}

void buildToolbar(DesktopState& state) {
    state.metrics.toolbarHeight = 0;
    if (!createToolbar(kMainWindow, kToolbarPictureSize)) return;
    const auto button = [&](int command, BuiltinPicture picture, std::u16string_view tooltipKey, bool enabled) {
        addToolbarButton(kMainWindow, command, state.picture(picture), state.text(tooltipKey));
        if (!enabled) setToolbarButtonEnabled(kMainWindow, command, false);
    };
    button(kCommandNew, BuiltinPicture::New, keys::tTipNEW, true);
    addToolbarSeparator(kMainWindow);
    button(kCommandProperties, BuiltinPicture::Properties, keys::tTipPROPERTIES, false);
    addToolbarSeparator(kMainWindow);
    button(kCommandAddPictures, BuiltinPicture::Add, keys::tTipADDIMAGE, false);
    button(kCommandDeletePicture, BuiltinPicture::Delete, keys::tTipDELETEIMAGE, false);
    addToolbarSeparator(kMainWindow);
    button(kCommandBuild, BuiltinPicture::Build, keys::tTipBUILD, false);
    state.metrics.toolbarHeight = toolbarHeight(kMainWindow);
}

void buildStatusBar(DesktopState& state) {
    createStatusBar(kMainWindow, kStatusFieldWidths);
    // The bare labels until the first pack exists.
    setStatusText(kMainWindow, 0, state.text(keys::tSbNAME));
    setStatusText(kMainWindow, 1, state.text(keys::tsbAUTHOR));
    setStatusText(kMainWindow, 2, state.text(keys::tSbQUALITY));
    state.metrics.statusBarHeight = statusBarHeight(kMainWindow);
}

int readFilledMarker(void*, int slot) { return listRowValue(kMainWindow, kSlotList, slot); }
void writeFilledMarker(void*, int slot, int value) { setListRowValue(kMainWindow, kSlotList, slot, value); }

void buildSlotList(DesktopState& state, Size client) {
    const MainWindowMetrics& m = state.metrics;
    const ListColumn columns[] = {{u"#", 25}, {state.text(keys::tMainIMAGES), 220}};
    createReportList(kMainWindow, kSlotList,
                     {0, m.toolbarHeight, kSlotListWidth, client.height - m.toolbarHeight - m.statusBarHeight},
                     columns);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::u16string cells[] = {asciiToUtf16(std::to_string(slot + 1)), {}};
        addListRow(kMainWindow, kSlotList, cells, 0);  // the row value is the slot's filled marker
    }
    selectListRow(kMainWindow, kSlotList, 0);
    // From now on the rows' values are the slots' filled markers.
    state.pack.pack.markers = {readFilledMarker, writeFilledMarker, nullptr};
}

// Positive sizes only: a negative one would mean a window below its minimum.
Rect sizedRect(int x, int y, Size size) { return {x, y, std::max(size.width, 0), std::max(size.height, 0)}; }

}  // namespace

Size fitPreviewCanvas(const MainWindowMetrics& metrics, int clientWidth, int clientHeight) {
    const std::int32_t availableWidth = clientWidth - 260;
    const std::int32_t availableHeight = clientHeight - metrics.toolbarHeight - metrics.statusBarHeight - 35;
    const std::int32_t heightForWidth = availableWidth * 2160 / 3840;
    if (heightForWidth > availableHeight) return {availableHeight * 3840 / 2160, availableHeight};
    return {availableWidth, heightForWidth};
}

void fitCommentField() {
    const int needed = physicalToLogical(kMainWindow, textWidthPhysical(kMainWindow, kCommentLabel) + 2);
    Rect label = controlRect(kMainWindow, kCommentLabel);
    label.width = needed + 10;
    setControlRect(kMainWindow, kCommentLabel, label);
    Rect field = controlRect(kMainWindow, kCommentField);
    field.x = controlRect(kMainWindow, kCommentLabel).width + kCommentFieldOffset;
    setControlRect(kMainWindow, kCommentField, field);
}

bool buildMainWindow(DesktopState& state) {
    WindowDescription description;
    description.window = kMainWindow;
    description.title = std::u16string(kMainWindowTitle);
    description.clientSize = kRestoredClientSize;
    description.icon = state.programIcon;
    if (!createWindow(description)) return false;

    buildMenuBar(state);
    buildToolbar(state);
    buildStatusBar(state);
    const Size client = clientSize(kMainWindow);
    const int t = state.metrics.toolbarHeight;
    buildSlotList(state, client);

    createLabel(kMainWindow, kCommentLabel, {kCommentLabelX, t + 3, kCommentLabelStartWidth, kRowHeight},
                state.text(keys::tMainCOMMENT));
    // The field's x comes from the label's fitted width; place it after fitting.
    createField(kMainWindow, kCommentField, {kCommentLabelStartWidth + kCommentFieldOffset, t, kCommentFieldWidth, kRowHeight},
                u"", {static_cast<int>(kCommentUnits), false});
    fitCommentField();
    setControlTooltip(kMainWindow, kCommentField, state.text(keys::tMainCOMMENTTIP));

    createCanvas(kMainWindow, kPreviewCanvas,
                 sizedRect(kCanvasX, t + kCanvasTop, fitPreviewCanvas(state.metrics, client.width, client.height)));

    setControlEnabled(kMainWindow, kSlotList, false);
    setControlEnabled(kMainWindow, kCommentField, false);
    const int tabOrder[] = {kSlotList, kCommentField};
    setTabOrder(kMainWindow, tabOrder);
    addShortcut(kMainWindow, Key::F1, kCommandOpenHelp);
    return true;
}

void applyWindowSize(DesktopState& state) {
    const Size client = clientSize(kMainWindow);
    const MainWindowMetrics& m = state.metrics;
    Rect list = controlRect(kMainWindow, kSlotList);
    list.height = std::max(client.height - m.toolbarHeight - m.statusBarHeight, 0);
    setControlRect(kMainWindow, kSlotList, list);
    const Rect canvas = controlRect(kMainWindow, kPreviewCanvas);
    setControlRect(kMainWindow, kPreviewCanvas,
                   sizedRect(canvas.x, canvas.y, fitPreviewCanvas(m, client.width, client.height)));
    // Redrawing the selected slot's picture at the new size joins here with the
    // preview (when a pack is open and the selected row's value is 1); until
    // then the canvas keeps its content at the top left and new area is white.
}

}  // namespace pivora
