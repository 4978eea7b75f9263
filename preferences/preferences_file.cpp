#include "preferences/preferences_file.h"

#include "preferences/preference_document.h"

namespace pivora {

namespace {

constexpr std::u16string_view kComment = u"Pivora Builder Preferences";
constexpr std::u16string_view kLanguageGroup = u"Language";
constexpr std::u16string_view kLanguageKey = u"Language";

}  // namespace

std::u16string preferencesFilePath(std::u16string_view folder) {
    return std::u16string(folder) + std::u16string(kPreferencesFileName);
}

bool loadPreferences(std::u16string_view folder, std::u16string& currentLanguageId) {
    PreferenceDocument document;
    if (!document.load(preferencesFilePath(folder))) return false;
    document.selectGroup(kLanguageGroup);
    currentLanguageId = document.readText(kLanguageKey, u"");
    document.close();
    return true;
}

bool savePreferences(std::u16string_view folder, std::u16string_view currentLanguageId) {
    PreferenceDocument document;
    if (!document.create(preferencesFilePath(folder))) return false;
    document.addComment(kComment);
    document.selectGroup(kLanguageGroup);
    document.writeText(kLanguageKey, currentLanguageId);
    return document.close();
}

}  // namespace pivora
