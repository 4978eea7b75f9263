#pragma once
// The preferences file "Pivora Builder.prefs": one comment line, the group
// "Language" and in it the key "Language" with the current language's id.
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

}  // namespace pivora
