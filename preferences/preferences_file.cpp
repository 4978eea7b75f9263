#include "preferences/preferences_file.h"

#include "preferences/preference_document.h"

#include <algorithm>
#include <string>

namespace pivora {

namespace {

constexpr std::u16string_view kComment = u"Pivora Builder Preferences";
constexpr std::u16string_view kLanguageGroup = u"Language";
constexpr std::u16string_view kLanguageKey = u"Language";
constexpr std::u16string_view kFileDialogGroup = u"File dialogs";
constexpr std::u16string_view kWidthKey = u"Width";
constexpr std::u16string_view kHeightKey = u"Height";
constexpr int kLargestSide = 100000;

// A whole number from 1 to kLargestSide written in decimal digits alone, or 0.
int sideFrom(std::u16string_view text) {
    if (text.empty() || text.size() > 6) return 0;
    int value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + (c - u'0');
    }
    return value <= kLargestSide ? value : 0;
}

std::u16string decimal(int value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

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

namespace pivora {

RememberedSize loadFileDialogSize(std::u16string_view folder) {
    PreferenceDocument document;
    if (!document.load(preferencesFilePath(folder)) || !document.selectGroup(kFileDialogGroup)) return {};
    const RememberedSize size{sideFrom(document.readText(kWidthKey, u"")), sideFrom(document.readText(kHeightKey, u""))};
    document.close();
    return size.width > 0 && size.height > 0 ? size : RememberedSize{};
}

bool saveFileDialogSize(std::u16string_view folder, RememberedSize size) {
    if (size.width <= 0 || size.height <= 0) return true;
    PreferenceDocument document;
    if (!document.load(preferencesFilePath(folder))) return false;
    document.selectGroup(kFileDialogGroup);
    document.writeText(kWidthKey, decimal(std::min(size.width, kLargestSide)));
    document.writeText(kHeightKey, decimal(std::min(size.height, kLargestSide)));
    return document.close();
}

}  // namespace pivora
