#pragma once
// The start-up steps that settle the folders, the preferences and the current
// language, before any window exists, and the matching step at exit.
#include <optional>
#include <string>

#include "localization/language_catalogue.h"
#include "localization/string_table.h"

namespace pivora {

inline constexpr std::u16string_view kMakerFolder = u"Kestravo";
inline constexpr std::u16string_view kProductFolder = u"Pivora Builder";
inline constexpr std::u16string_view kLanguagesName = u"Pivora Builder.languages";

struct ProgramFolders {
    std::u16string programFolder;      // ends in "/"
    std::u16string appDataFolder;      // <configuration folder>/Kestravo/Pivora Builder/, or empty
    std::u16string preferencesFolder;  // where the preferences were looked for
};

// What start-up would otherwise ask the system; the program passes nothing,
// tests pass their own folders and locale.
struct StartupEnvironment {
    std::optional<std::u16string> programFolder;  // the program's folder, ending in "/"
    std::optional<std::u16string> configFolder;   // as $XDG_CONFIG_HOME; empty: none known
    std::optional<std::string> userLocale;        // as $LANG gives it ("hu_HU.UTF-8")
    std::optional<bool> programFolderWritable;    // whether this user may write the program folder
};

// <configFolder>/Kestravo/Pivora Builder/, or the empty text when no
// configuration folder is known.
std::u16string appDataFolderFor(std::u16string_view configFolder);

// Folders, preferences, default language, catalogue, ensureKnownLanguage and
// loadLanguage, in that order. A program folder the user cannot write (an
// installed program under /usr) is not searched for preferences: they could
// never be saved there. The state and the catalogue start from their
// empty start values; the table only gains texts.
void startUpLocalization(const StartupEnvironment& environment, ProgramFolders& folders,
                         LocalizationState& state, LanguageCatalogue& catalogue, StringTable& table);

// Writes the preferences back where they were looked for; false when that
// failed, which the program does not report.
bool shutDownLocalization(const ProgramFolders& folders, const LocalizationState& state);

}  // namespace pivora
