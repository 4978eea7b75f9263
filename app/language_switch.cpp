/*
 * Takes the chosen Languages entry to a catalogue language, loads its texts into the state and has
 * the main window and the toolkit follow.
 */
#include "app/language_switch.h"

#include "app/ids.h"
#include "app/main_window.h"
#include "localization/language_loading.h"
#include "platform/desktop.h"

namespace pivora {

void switchLanguage(DesktopState& state, CommandId entry) {
    LocalizationState& localization = state.localization;
    if (!isLanguageCommand(entry) || entry == state.markedLanguage) return;
    // The entry's text is the language's name, the catalogue's key.
    const LanguageInfo* language = state.catalogue.find(menuEntryText(kMainWindow, entry));
    // An entry text the catalogue lacks changes nothing, since the first change to the state comes
    // after this test.
    if (!language) return;
    loadLanguage(localization.languagesPath, language->id, state.strings);
    localization.currentLanguageId = language->id;
    // The old mark must go before markedLanguage is overwritten, as that is the one record of
    // which entry carries it.
    if (state.markedLanguage) setMenuEntryChecked(kMainWindow, *state.markedLanguage, false);
    state.markedLanguage = entry;
    setMenuEntryChecked(kMainWindow, entry, true);
    relabelMainWindow(state);
    applyToolkitLanguage(state);
}

void languageCommand(DesktopState& state, const Event& event) { switchLanguage(state, event.command); }

void applyToolkitLanguage(const DesktopState& state) {
    DesktopPlatform::useToolkitLanguage(state.localization.currentLanguageId);
}

}  // namespace pivora
