#pragma once
// Message boxes and the two file dialogs. Each blocks the caller until the user
// has answered; meanwhile no other window of the program takes input.
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.h"

namespace pivora {

// Every message box carries this title.
inline constexpr std::u16string_view kMessageBoxTitle = u"Pivora Builder";

enum class MessageKind {
    Question,     // Yes and No, warning icon
    Refusal,      // OK, warning icon
    Information,  // OK, information icon
};

// True only for Yes (a question) or OK (the others). Closing the box counts as
// No.
bool showMessage(MessageKind kind, std::u16string_view text);

// A refusal (OK, warning icon) with a second button of the given text beside
// OK, which stays the default. True only when the second button is pressed.
bool showRefusalWithChoice(std::u16string_view text, std::u16string_view secondButton);

// The filter lists alternate descriptions and patterns separated by "|"
// ("Pictures|*.png;*.jpg|All files|*.*"); a pattern may list several masks
// separated by ";". The dialog starts with the second pair selected (the first
// when there is only one).

// Existing files only, several at once. Full paths in the dialog's order
// (the order of the names typed, when they were typed);
// empty when cancelled. An empty startFolder starts in the dialog's own
// choice of folder.
std::vector<std::u16string> chooseFilesToOpen(std::u16string_view title, std::u16string_view filter,
                                              std::u16string_view startFolder = {});

// A path to write to; empty when cancelled. The dialog adds no extension and
// does not ask about overwriting. An empty startFolder starts in the dialog's
// own choice of folder.
std::u16string chooseFileToSave(std::u16string_view title, std::u16string_view filter,
                                std::u16string_view proposedName, std::u16string_view startFolder);

// The file dialogs open at this size in logical pixels, or at a size that
// shows their columns whole when it is empty; either way no larger than the
// screen's free area. Each dialog, when it closes, leaves its size here, for
// the next one and for the preferences. Their dates and sizes are written as
// the toolkit's current language writes them (useToolkitLanguage).
void setFileDialogSize(Size size);
Size fileDialogSize();

// "desc|pat|desc|pat" as (description, masks) pairs; a trailing description
// without a pattern is dropped.
struct FileFilter {
    std::u16string description;
    std::vector<std::u16string> masks;
};
std::vector<FileFilter> parseFileFilters(std::u16string_view filter);

}  // namespace pivora
