#pragma once
// The main window (window 0): its frame, menu bar, toolbar, status bar, the
// slot list, the comment label and field and the preview canvas, the rules
// that lay them out, the table of its texts, and its dispatch rows.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "app/desktop_state.h"
#include "app/main_loop.h"
#include "app/shown_version.h"
#include "platform/windows.h"

namespace pivora {

namespace detail {
// The title's units, joined when compiling so that the version is written once.
inline constexpr std::u16string_view kTitleBefore = u"Pivora Builder ", kTitleAfter = u" - Kestravo";
inline constexpr auto kMainWindowTitleUnits = [] {
    std::array<char16_t, kTitleBefore.size() + kShownVersion.size() + kTitleAfter.size()> units{};
    auto at = units.begin();
    for (const std::u16string_view part : {kTitleBefore, kShownVersion, kTitleAfter}) {
        at = std::copy(part.begin(), part.end(), at);
    }
    return units;
}();
}  // namespace detail

// The window's fixed title: the product, the version it shows, the maker.
inline constexpr std::u16string_view kMainWindowTitle{detail::kMainWindowTitleUnits.data(),
                                                      detail::kMainWindowTitleUnits.size()};

// The restored window's client area before the menu bar takes its height.
inline constexpr Size kRestoredClientSize{1280, 720};

// Builds the window hidden, with the texts the string table holds now, and
// measures the toolbar's and the status bar's heights. False when the window
// cannot be made.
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

// Where a text of the main window goes.
enum class TextTarget : std::uint8_t {
    MenuTitle,       // menu
    MenuEntry,       // command
    ToolbarTooltip,  // command
    ListHeader,      // control, column
    ControlText,     // control
    ControlTooltip,  // control
    AccessibleName,  // control: what a screen reader calls it
    StatusField,     // field; while a pack is open its value follows the label
};

// A text and its target; only the ids its target names are set.
struct TextBinding {
    TextTarget target;
    MenuId menu{};
    CommandId command{};
    ControlId control{};
    StatusFieldId field{};
    int column = 0;
    std::u16string_view key{};
    std::u16string_view suffix{};  // written directly after the key's text
};

// Every text of the main window that comes from the string table, once each:
// the menu titles, the commands' entries and tooltips (from the command
// table), the list's second header, the comment label and its field's
// tooltip, the preview's accessible name, the four status fields. A text the
// language lacks is the key's built-in fallback, if it has one.
std::span<const TextBinding> mainWindowTextBindings();

// Writes every text of the bindings from the string table, then fits the
// comment field to its label. What it leaves alone: the window's title, the
// "#" header, the rows, the Languages entries (language names).
void relabelMainWindow(DesktopState& state);

// The four status fields: label, one space and the pack's title, author,
// quality and project (its file name, or that it is not saved yet, and
// whether it has unsaved changes) while a pack is open; the labels alone
// before.
void updateStatusSummary(const DesktopState& state);

// Writes the slot's filled marker into its row's value, which mirrors it.
void mirrorFilledMarker(const DesktopState& state, int slot);
// Every row's second column emptied and its value written from the pack.
void emptySlotRows(const DesktopState& state);

// The main window's rows of the dispatch tables.
std::span<const DispatchRow> mainWindowDispatchRows();

}  // namespace pivora
