#pragma once
// The main window's commands in one table: where each sits in the menus and
// on the toolbar, its texts, its picture, its shortcuts and when it is
// enabled. The menu bar, the toolbar, the enabled states and the shortcuts are
// all made from it; the menus choose their access letters themselves.
#include <optional>
#include <span>
#include <string_view>

#include "app/desktop_state.h"
#include "app/ids.h"
#include "platform/windows.h"
#include "resources/builtin_pictures.h"

namespace pivora {

enum class CommandAvailability : std::uint8_t {
    Always,    // from start-up on
    WithPack,  // once a pack exists
    WithUndo,  // while a change can be undone
    WithRedo,  // while an undone change can be redone
};

// Where a command's keys act.
enum class ShortcutReach : std::uint8_t {
    Window,       // while the main window is active and enabled
    SlotList,     // only while the slot list has the focus (a text field keeps Delete for its text)
    EveryWindow,  // also in the program's dialogs (the user guide)
};

// Up to two key chords of a command; its menu entry shows the first.
struct CommandShortcuts {
    KeyChord first{};
    KeyChord second{};
    ShortcutReach reach = ShortcutReach::Window;
};

struct CommandRow {
    CommandId command;
    MenuId menu;
    bool separatorBefore;  // in its menu
    std::u16string_view textKey;
    // Written directly after the key's text (the translation ends the text
    // with a space where one is wanted).
    std::u16string_view textSuffix;
    std::u16string_view tooltipKey;  // of its toolbar button; empty for commands without one
    std::optional<BuiltinPicture> picture;  // in its menu entry and on its button; none for entries of text alone
    CommandAvailability availability;
    CommandShortcuts shortcuts{};
};

// The fixed commands in menu order: File, Edit, Help (the Languages menu's
// entries come from the catalogue).
std::span<const CommandRow> commandTable();
// The row of a fixed command, or nullptr (a language entry).
const CommandRow* findCommand(CommandId command);

struct MenuRow {
    MenuId menu;
    std::u16string_view titleKey;
};
// The menus in their order on the menu bar.
std::span<const MenuRow> menuTable();

// The toolbar from the left: commands, and separators where this stands.
inline constexpr CommandId kToolbarSeparator{-1};
std::span<const CommandId> toolbarLayout();

// What decides which commands are enabled.
struct CommandState {
    bool packOpen = false;
    bool canUndo = false;
    bool canRedo = false;
};
CommandState commandState(const DesktopState& state);
bool isCommandEnabled(const CommandRow& row, const CommandState& state);

// Sets every fixed command's menu entry and toolbar button enabled or
// disabled as the program's state asks.
void refreshCommands(const DesktopState& state);

// Into the main window: the menus with their entries and the Languages
// entries (the current language's checked, which sets markedLanguage),
// the toolbar's buttons, the shortcuts. Menu titles, entry texts and tooltips
// stay empty: the main window's text bindings write them.
void addMenus(DesktopState& state);
void addToolbarButtons(const DesktopState& state);
void addShortcuts();

}  // namespace pivora
