#include "app/commands.h"

#include <algorithm>
#include <iterator>

#include "localization/language_keys.h"

namespace pivora {

namespace {

using enum CommandAvailability;
namespace k = keys;

constexpr CommandShortcuts chords(KeyChord first, KeyChord second = {}) {
    return {first, second, ShortcutReach::Window};
}
constexpr CommandShortcuts chordIn(ShortcutReach reach, KeyChord first) { return {first, {}, reach}; }

constexpr CommandRow kCommands[] = {
    // command, menu, separator before, text key, suffix, tooltip key, picture, availability, shortcut
    {kCommandNew, kFileMenu, false, k::tMenuNEW, {}, k::tTipNEW, BuiltinPicture::New, Always, chords(ctrl(Key::N))},
    {kCommandOpen, kFileMenu, false, k::tMenuOPEN, {}, {}, {}, Always, chords(ctrl(Key::O))},
    {kCommandSaveProject, kFileMenu, false, k::tMenuSAVEPROJECT, {}, {}, {}, WithPack, chords(ctrl(Key::S))},
    {kCommandSaveProjectAs, kFileMenu, false, k::tMenuSAVEPROJECTAS, {}, {}, {}, WithPack, chords(ctrlShift(Key::S))},
    {kCommandBuild, kFileMenu, true, k::tMenuBUILD, {}, k::tTipBUILD, BuiltinPicture::Build, WithPack,
     chords(ctrl(Key::B))},
    {kCommandQuit, kFileMenu, true, k::tMenuQUIT, {}, {}, BuiltinPicture::Quit, Always, chords(ctrl(Key::Q))},
    {kCommandProperties, kEditMenu, false, k::tMenuPROPERTIES, {}, k::tTipPROPERTIES, BuiltinPicture::Properties,
     WithPack, chords(alt(Key::Enter))},
    {kCommandAddPictures, kEditMenu, true, k::tMenuADDIMAGE, {}, k::tTipADDIMAGE, BuiltinPicture::Add, WithPack,
     chords(ctrl(Key::I), Key::Insert)},
    {kCommandDeletePicture, kEditMenu, false, k::tMenuDELETEIMAGE, {}, k::tTipDELETEIMAGE, BuiltinPicture::Delete,
     WithPack, chordIn(ShortcutReach::SlotList, Key::Delete)},
    {kCommandFitPicture, kEditMenu, false, k::tMenuFITIMAGE, {}, {}, {}, WithPack, {}},
    {kCommandMoveUp, kEditMenu, false, k::tMenuMOVEUP, {}, {}, {}, WithPack, chords(alt(Key::Up))},
    {kCommandMoveDown, kEditMenu, false, k::tMenuMOVEDOWN, {}, {}, {}, WithPack, chords(alt(Key::Down))},
    {kCommandUndo, kEditMenu, true, k::tMenuUNDO, {}, {}, {}, WithUndo, chords(ctrl(Key::Z))},
    {kCommandRedo, kEditMenu, false, k::tMenuREDO, {}, {}, {}, WithRedo, chords(ctrlShift(Key::Z), ctrl(Key::Y))},
    {kCommandOpenHelp, kHelpMenu, false, k::tMenuOPENHELP, {}, {}, BuiltinPicture::Help, Always,
     chordIn(ShortcutReach::EveryWindow, Key::F1)},
    {kCommandAbout, kHelpMenu, true, k::tMenuABOUT, {}, {}, BuiltinPicture::About, Always, {}},
    {kCommandMakerWebSite, kHelpMenu, true, k::tMenuOPENWEB, u"Kestravo", {}, BuiltinPicture::Web, Always, {}},
    {kCommandPartnerWebSite, kHelpMenu, false, k::tMenuOPENWEB, u"Duskwend", {}, BuiltinPicture::Web, Always, {}},
};

constexpr bool everyFixedCommandLiesBelowTheLanguages() {
    return std::all_of(std::begin(kCommands), std::end(kCommands),
                       [](const CommandRow& row) { return !isLanguageCommand(row.command) && idNumber(row.command) >= 0; });
}
static_assert(everyFixedCommandLiesBelowTheLanguages(), "a command would take a Languages entry's number");

// No chord may stand for two commands, nor twice for one.
constexpr bool everyChordIsOnce() {
    KeyChord given[2 * std::size(kCommands)]{};
    std::size_t count = 0;
    for (const CommandRow& row : kCommands)
        for (const KeyChord chord : {row.shortcuts.first, row.shortcuts.second})
            if (!chord.empty()) given[count++] = chord;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            if (given[i] == given[j]) return false;
    return true;
}
static_assert(everyChordIsOnce(), "a key chord is given twice");

constexpr MenuRow kMenus[] = {
    {kFileMenu, k::tMenuFILE},
    {kEditMenu, k::tMenuEDIT},
    {kLanguagesMenu, k::tMenuLANGUAGES},
    {kHelpMenu, k::tMenuHELP},
};

constexpr CommandId kToolbar[] = {
    kCommandNew,         kToolbarSeparator,     kCommandProperties, kToolbarSeparator,
    kCommandAddPictures, kCommandDeletePicture, kToolbarSeparator,  kCommandBuild,
};

}  // namespace

std::span<const CommandRow> commandTable() { return kCommands; }

const CommandRow* findCommand(CommandId command) {
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const CommandRow& row) { return row.command == command; });
    return it == std::end(kCommands) ? nullptr : &*it;
}

std::span<const MenuRow> menuTable() { return kMenus; }

std::span<const CommandId> toolbarLayout() { return kToolbar; }

CommandState commandState(const DesktopState& state) {
    return {state.pack.isOpen, !state.history.done.empty(), !state.history.undone.empty()};
}

bool isCommandEnabled(const CommandRow& row, const CommandState& state) {
    switch (row.availability) {
    case Always: return true;
    case WithPack: return state.packOpen;
    case WithUndo: return state.canUndo;
    case WithRedo: return state.canRedo;
    }
    return true;
}

void refreshCommands(const DesktopState& state) {
    const CommandState now = commandState(state);
    for (const CommandRow& row : kCommands) {
        const bool enabled = isCommandEnabled(row, now);
        setMenuEntryEnabled(kMainWindow, row.command, enabled);
        setToolbarButtonEnabled(kMainWindow, row.command, enabled);  // nothing for commands without a button
    }
}

void addMenus(DesktopState& state) {
    for (const MenuRow& menu : kMenus) {
        if (!addMenu(kMainWindow, menu.menu, u"")) continue;
        for (const CommandRow& row : kCommands) {
            if (row.menu != menu.menu) continue;
            if (row.separatorBefore) addMenuSeparator(kMainWindow, menu.menu);
            addMenuEntry(kMainWindow, menu.menu, row.command, u"",
                         row.picture ? &state.picture(*row.picture) : nullptr);
            // File > Recent follows Save project as; its entries come from the remembered files.
            if (row.command == kCommandSaveProjectAs) addSubmenu(kMainWindow, kFileMenu, kRecentMenu, u"");
        }
        if (menu.menu != kLanguagesMenu) continue;
        for (const LanguageMenuEntry& e :
             buildLanguagesMenuEntries(state.catalogue, state.localization, idNumber(kFirstLanguageCommand))) {
            const CommandId command{e.menuId};
            addMenuEntry(kMainWindow, kLanguagesMenu, command, e.text, nullptr);
            if (!e.checked) continue;
            setMenuEntryChecked(kMainWindow, command, true);
            state.markedLanguage = command;
        }
    }
}

void addToolbarButtons(const DesktopState& state) {
    for (CommandId command : kToolbar) {
        if (command == kToolbarSeparator) {
            addToolbarSeparator(kMainWindow);
            continue;
        }
        if (const CommandRow* row = findCommand(command); row && row->picture)
            addToolbarButton(kMainWindow, command, state.picture(*row->picture), u"");
    }
}

void addShortcuts() {
    for (const CommandRow& row : kCommands) {
        for (const KeyChord chord : {row.shortcuts.first, row.shortcuts.second}) {
            if (chord.empty()) continue;
            switch (row.shortcuts.reach) {
            case ShortcutReach::Window: addShortcut(kMainWindow, chord, row.command); break;
            case ShortcutReach::SlotList: addControlShortcut(kMainWindow, kSlotList, chord, row.command); break;
            case ShortcutReach::EveryWindow: addProgramShortcut(kMainWindow, chord, row.command); break;
            }
        }
    }
}

}  // namespace pivora
