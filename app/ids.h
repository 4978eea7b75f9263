#pragma once
// The numbers of the program's windows, of the main window's menus, commands
// and controls, by which events are dispatched. Each kind of number has a type
// of its own (platform/windows.h), so one cannot stand in for another.
#include "platform/windows.h"

namespace pivora {

// Windows.
inline constexpr WindowId kMainWindow{0};
inline constexpr WindowId kAboutBox{1};
inline constexpr WindowId kNewPackDialog{2};
inline constexpr WindowId kPropertiesDialog{3};
inline constexpr WindowId kProgressWindow{4};
inline constexpr WindowId kFitPictureWindow{5};

// Menus of the main window, in their order on the menu bar.
inline constexpr MenuId kFileMenu{0};
inline constexpr MenuId kEditMenu{1};
inline constexpr MenuId kLanguagesMenu{2};
inline constexpr MenuId kHelpMenu{3};
// Menus shown elsewhere than on the menu bar.
inline constexpr MenuId kRecentMenu{4};      // File > Recent
inline constexpr MenuId kSlotContextMenu{5};  // a row's context menu

// Commands of the main window, shared by menu entries, toolbar buttons and F1.
inline constexpr CommandId kCommandNew{0};
inline constexpr CommandId kCommandBuild{1};
inline constexpr CommandId kCommandProperties{2};
inline constexpr CommandId kCommandQuit{3};
inline constexpr CommandId kCommandAddPictures{4};
inline constexpr CommandId kCommandDeletePicture{5};
inline constexpr CommandId kCommandOpenHelp{6};
inline constexpr CommandId kCommandAbout{7};
inline constexpr CommandId kCommandMakerWebSite{8};
inline constexpr CommandId kCommandPartnerWebSite{9};
// The entries of the Languages menu take the commands from here up, one per
// catalogued language in menu order. Every fixed command lies below (the
// command table checks it when it is compiled).
inline constexpr CommandId kFirstLanguageCommand{10};

// Commands added to the fixed ten take numbers far above any Languages entry.
inline constexpr CommandId kFirstLaterCommand{1 << 20};

constexpr bool isLanguageCommand(CommandId command) {
    return idNumber(command) >= idNumber(kFirstLanguageCommand) && idNumber(command) < idNumber(kFirstLaterCommand);
}

// Projects, rearranging and undo.
inline constexpr CommandId kCommandOpen{idNumber(kFirstLaterCommand) + 0};
inline constexpr CommandId kCommandSaveProject{idNumber(kFirstLaterCommand) + 1};
inline constexpr CommandId kCommandSaveProjectAs{idNumber(kFirstLaterCommand) + 2};
inline constexpr CommandId kCommandUndo{idNumber(kFirstLaterCommand) + 3};
inline constexpr CommandId kCommandRedo{idNumber(kFirstLaterCommand) + 4};
inline constexpr CommandId kCommandMoveUp{idNumber(kFirstLaterCommand) + 5};
inline constexpr CommandId kCommandMoveDown{idNumber(kFirstLaterCommand) + 6};
inline constexpr CommandId kCommandAddPicturesHere{idNumber(kFirstLaterCommand) + 7};
// File > Recent: one command a remembered file, the most recent first.
inline constexpr CommandId kFirstRecentCommand{idNumber(kFirstLaterCommand) + 16};
inline constexpr int kRecentFileCount = 5;
// Fitting a picture of another size.
inline constexpr CommandId kCommandFitPicture{idNumber(kFirstLaterCommand) + 32};

// Fields of the main window's status bar, from the left.
inline constexpr StatusFieldId kTitleField{0};
inline constexpr StatusFieldId kAuthorField{1};
inline constexpr StatusFieldId kQualityField{2};
inline constexpr StatusFieldId kProjectField{3};  // the project's file name and whether it has unsaved changes

// Controls of the main window.
inline constexpr ControlId kSlotList{0};
inline constexpr ControlId kCommentLabel{1};
inline constexpr ControlId kCommentField{2};
inline constexpr ControlId kPreviewCanvas{3};

}  // namespace pivora
