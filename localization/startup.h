#pragma once
// The start-up steps that settle the folders, the preferences and the current
// language, before any window exists.
#include <string>

#include "localization/language_catalogue.h"
#include "localization/string_table.h"

namespace pivora {

struct ProgramFolders {
    std::u16string programFolder;      // ends in "/"
    std::u16string appDataFolder;      // .../Kestravo/Pivora Builder/, or empty
    std::u16string preferencesFolder;  // where the preferences were looked for
};

// Where the program lives and where the user's configuration goes; tests pass
// their own folders.
struct StartupEnvironment {
    std::u16string programFolder;  // empty: from the program's own file
    std::u16string appDataFolder;  // empty: from the user's configuration folder
};

// Folders, preferences, default language, catalogue, ensureKnownLanguage and
// loadLanguage, in that order.
void startUpLocalization(const StartupEnvironment& environment, ProgramFolders& folders,
                         LocalizationState& state, LanguageCatalogue& catalogue, StringTable& table);

// Writes the preferences back where they were looked for; failure is silent.
void shutDownLocalization(const ProgramFolders& folders, const LocalizationState& state);

}  // namespace pivora
