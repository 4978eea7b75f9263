#include "localization/startup.h"

#include "localization/language_loading.h"
#include "platform/folders.h"
#include "platform/locale.h"
#include "preferences/preferences_file.h"

namespace pivora {

namespace {

std::u16string withTrailingSlash(std::u16string folder) {
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
    return folder;
}

}  // namespace

std::u16string appDataFolderFor(std::u16string_view configFolder) {
    if (configFolder.empty()) return {};
    std::u16string folder = withTrailingSlash(std::u16string(configFolder));
    folder += kMakerFolder;
    folder += u'/';
    folder += kProductFolder;
    folder += u'/';
    return folder;
}

void startUpLocalization(const StartupEnvironment& environment, ProgramFolders& folders,
                         LocalizationState& state, LanguageCatalogue& catalogue, StringTable& table) {
    state = LocalizationState{};
    catalogue.clear();

    folders.programFolder =
        withTrailingSlash(environment.programFolder ? *environment.programFolder : programFolder());
    folders.appDataFolder =
        appDataFolderFor(environment.configFolder ? *environment.configFolder : userConfigFolder());
    folders.preferencesFolder = folders.programFolder;

    // A preferences file next to the program wins, and then its value stands
    // even when empty: the locale is consulted only without such a file. In a
    // folder the user cannot write, the choice of language would never be
    // kept, so the user's own folder serves instead.
    const bool programFolderWritable = environment.programFolderWritable
                                           ? *environment.programFolderWritable
                                           : isWritableFolder(folders.programFolder);
    if (!programFolderWritable || !loadPreferences(folders.programFolder, state.currentLanguageId)) {
        // Both levels ("Kestravo" and "Pivora Builder") when missing; a failure
        // shows only later, as preferences that cannot be read or written.
        if (!folders.appDataFolder.empty() && !pathExists(folders.appDataFolder)) {
            createFolders(folders.appDataFolder);
        }
        loadPreferences(folders.appDataFolder, state.currentLanguageId);
        folders.preferencesFolder = folders.appDataFolder;
        if (state.currentLanguageId.empty()) {
            state.currentLanguageId = environment.userLocale
                                          ? languageIdFromLocaleName(windowsLocaleName(*environment.userLocale))
                                          : defaultLanguageId();
        }
        if (state.currentLanguageId.empty()) state.currentLanguageId = kFallbackLanguageId;
    }

    state.languagesPath = folders.programFolder + std::u16string(kLanguagesName);
    loadCatalogue(state.languagesPath, catalogue);
    ensureKnownLanguage(catalogue, state);
    loadLanguage(state.languagesPath, state.currentLanguageId, table);
}

bool shutDownLocalization(const ProgramFolders& folders, const LocalizationState& state) {
    return savePreferences(folders.preferencesFolder, state.currentLanguageId);
}

}  // namespace pivora
