#pragma once
// The preferences file "Pivora Builder.prefs": one comment line, the group
// "Language" and in it the key "Language" with the current language's id;
// after it, in a group of its own that older programs pass over, the size the
// file dialogs last had.
#include <string>
#include <string_view>

namespace pivora {

inline constexpr std::u16string_view kPreferencesFileName = u"Pivora Builder.prefs";

// The folder text (ending in "/", or empty for the current folder) joined
// with the file name.
std::u16string preferencesFilePath(std::u16string_view folder);

// Reads the file in the folder. When it opens, currentLanguageId takes the
// stored language, or the empty text when the file holds none, and the
// result is true; otherwise currentLanguageId is left as it was.
bool loadPreferences(std::u16string_view folder, std::u16string& currentLanguageId);

// Writes the file into the folder, replacing all it held. False when the file
// could not be created or written.
bool savePreferences(std::u16string_view folder, std::u16string_view currentLanguageId);

// The file dialogs' size in logical pixels, in the group "File dialogs" (keys
// "Width" and "Height", whole numbers from 1 to 100000); 0 x 0 when the file,
// the group or a key is missing or a number is not one of those.
struct RememberedSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const RememberedSize&, const RememberedSize&) = default;
};
RememberedSize loadFileDialogSize(std::u16string_view folder);
// Writes the size into that group of the file in the folder, keeping the rest
// of it; nothing for 0 x 0. False when the file could not be read or written.
bool saveFileDialogSize(std::u16string_view folder, RememberedSize size);

}  // namespace pivora
