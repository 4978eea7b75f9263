#pragma once
// The numbers of the program's windows, of the main window's commands and of
// its controls, by which events are dispatched.

namespace pivora {

// Windows.
inline constexpr int kMainWindow = 0;
inline constexpr int kAboutBox = 1;
inline constexpr int kNewPackDialog = 2;
inline constexpr int kPropertiesDialog = 3;
inline constexpr int kProgressWindow = 4;
inline constexpr int kWindowCount = 5;

// Commands of the main window, shared by menu entries, toolbar buttons and F1.
inline constexpr int kCommandNew = 0;
inline constexpr int kCommandBuild = 1;
inline constexpr int kCommandProperties = 2;
inline constexpr int kCommandQuit = 3;
inline constexpr int kCommandAddPictures = 4;
inline constexpr int kCommandDeletePicture = 5;
inline constexpr int kCommandOpenHelp = 6;
inline constexpr int kCommandAbout = 7;
inline constexpr int kCommandMakerWebSite = 8;
inline constexpr int kCommandPartnerWebSite = 9;
// 10 and up: the entries of the Languages menu (kFirstLanguageMenuId).

// Controls of the main window.
inline constexpr int kSlotList = 0;
inline constexpr int kCommentLabel = 1;
inline constexpr int kCommentField = 2;
inline constexpr int kPreviewCanvas = 3;

}  // namespace pivora
