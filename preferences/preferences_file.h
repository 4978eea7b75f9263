#pragma once
// The preferences file "Pivora Builder.prefs": one comment line, the group
// "Language" and in it the key "Language" with the current language's id;
// after it, in groups of their own, what the desktop program remembers
// between sittings. A program that knows only the language finds it as
// before and passes over the rest.
#include <string>
#include <string_view>
#include <vector>

namespace pivora {

inline constexpr std::u16string_view kPreferencesFileName = u"Pivora Builder.prefs";

// The files kept in the list of recent files, the most recent first.
inline constexpr std::size_t kRecentFileLimit = 5;

struct RememberedPlaces {
    std::u16string picturesFolder;  // of the last pictures added
    std::u16string packFolder;      // of the last pack built
    std::u16string projectFolder;   // of the last project opened or saved
    // The main window's client area while not maximized, and whether it was
    // maximized; 0 x 0 when never stored (the first start).
    int windowWidth = 0;
    int windowHeight = 0;
    bool windowMaximized = true;
    std::vector<std::u16string> recentFiles;  // at most kRecentFileLimit, the most recent first
    // The file dialogs' size in logical pixels, as they were last closed;
    // 0 x 0 when never stored.
    int fileDialogWidth = 0;
    int fileDialogHeight = 0;
};

// Puts the path first in the list, once, and keeps the list to its limit.
void rememberRecentFile(RememberedPlaces& places, std::u16string_view path);
// Takes the path off the list.
void forgetRecentFile(RememberedPlaces& places, std::u16string_view path);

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
// The same, with the places after the language.
bool savePreferences(std::u16string_view folder, std::u16string_view currentLanguageId,
                     const RememberedPlaces& places);

// The places stored in the file in the folder; the start values for what it
// lacks, for values that are not what they should be, and for a file that
// cannot be read.
RememberedPlaces loadRememberedPlaces(std::u16string_view folder);

}  // namespace pivora
