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

// Menus of the main window, in their order on the menu bar.
inline constexpr MenuId kFileMenu{0};
inline constexpr MenuId kEditMenu{1};
inline constexpr MenuId kLanguagesMenu{2};
inline constexpr MenuId kHelpMenu{3};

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

constexpr bool isLanguageCommand(CommandId command) { return idNumber(command) >= idNumber(kFirstLanguageCommand); }

// Fields of the main window's status bar, from the left.
inline constexpr StatusFieldId kTitleField{0};
inline constexpr StatusFieldId kAuthorField{1};
inline constexpr StatusFieldId kQualityField{2};

// Controls of the main window.
inline constexpr ControlId kSlotList{0};
inline constexpr ControlId kCommentLabel{1};
inline constexpr ControlId kCommentField{2};
inline constexpr ControlId kPreviewCanvas{3};

}  // namespace pivora
