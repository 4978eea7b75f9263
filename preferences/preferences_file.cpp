/*
 * Keeps the current language and the remembered places in one preferences file, through a
 * PreferenceDocument that lives for a single call. Saving starts an empty document, adds the
 * comment, selects each group before writing its keys and reports what close returns, so nothing
 * of the former file is carried over. Loading selects the same groups and keeps the start values
 * where a group or a usable value is lacking. The functions for recent files change the list in
 * memory alone; it reaches the file with the next save that is given the places.
 */
#include "preferences/preferences_file.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "preferences/preference_document.h"

namespace pivora {

namespace {

constexpr std::u16string_view kComment = u"Pivora Builder Preferences";
constexpr std::u16string_view kLanguageGroup = u"Language";
constexpr std::u16string_view kLanguageKey = u"Language";
constexpr std::u16string_view kFoldersGroup = u"Folders";
constexpr std::u16string_view kPicturesKey = u"Pictures", kPacksKey = u"Packs", kProjectsKey = u"Projects";
constexpr std::u16string_view kWindowGroup = u"Window";
// Width and Height serve both the window's group and the file dialogs' group; a key is looked up
// in the current group, so the two sizes do not mix.
constexpr std::u16string_view kWidthKey = u"Width", kHeightKey = u"Height", kMaximizedKey = u"Maximized";
constexpr std::u16string_view kRecentGroup = u"Recent files";
constexpr std::u16string_view kFileDialogGroup = u"File dialogs";
constexpr int kLargestWindowSide = 1 << 15;

std::u16string recentKey(std::size_t index) {
    std::u16string key = u"File";
    for (char c : std::to_string(index + 1)) key += static_cast<char16_t>(c);
    return key;
}

std::u16string decimal(int value) {
    std::u16string text;
    for (char c : std::to_string(value)) text += static_cast<char16_t>(c);
    return text;
}

// A whole number of 1..kLargestWindowSide written in ASCII digits; 0 for
// anything else.
int windowSide(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        // The length is tested before the digit is added, so seven digits pass and an eighth gives
        // 0; 9999999 still fits an int. An empty text passes the loop and fails in from_chars, so
        // a missing key gives 0 too.
        if (c < u'0' || c > u'9' || ascii.size() > 6) return 0;
        ascii += static_cast<char>(c);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || value < 1 || value > kLargestWindowSide) return 0;
    return value;
}

void writePlaces(PreferenceDocument& document, const RememberedPlaces& places) {
    document.selectGroup(kFoldersGroup);
    document.writeText(kPicturesKey, places.picturesFolder);
    document.writeText(kPacksKey, places.packFolder);
    document.writeText(kProjectsKey, places.projectFolder);
    // A size not above zero leaves out its whole group, so the next load finds none and keeps 0 x
    // 0.
    if (places.windowWidth > 0 && places.windowHeight > 0) {
        document.selectGroup(kWindowGroup);
        document.writeText(kWidthKey, decimal(places.windowWidth));
        document.writeText(kHeightKey, decimal(places.windowHeight));
        document.writeText(kMaximizedKey, places.windowMaximized ? u"1" : u"0");
    }
    if (places.fileDialogWidth > 0 && places.fileDialogHeight > 0) {
        document.selectGroup(kFileDialogGroup);
        // Cut to what windowSide accepts: 40000 is stored as 32768 and reads back, where 40000
        // itself would read as 0.
        document.writeText(kWidthKey, decimal(std::min(places.fileDialogWidth, kLargestWindowSide)));
        document.writeText(kHeightKey, decimal(std::min(places.fileDialogHeight, kLargestWindowSide)));
    }
    if (places.recentFiles.empty()) return;
    document.selectGroup(kRecentGroup);
    for (std::size_t i = 0; i < places.recentFiles.size() && i < kRecentFileLimit; ++i)
        document.writeText(recentKey(i), places.recentFiles[i]);
}

// Appends a path read from the file, unless the list holds it already.
void rememberRecentFileLast(RememberedPlaces& places, const std::u16string& path) {
    if (std::find(places.recentFiles.begin(), places.recentFiles.end(), path) == places.recentFiles.end())
        places.recentFiles.push_back(path);
}

}  // namespace

std::u16string preferencesFilePath(std::u16string_view folder) {
    return std::u16string(folder) + std::u16string(kPreferencesFileName);
}

bool loadPreferences(std::u16string_view folder, std::u16string& currentLanguageId) {
    PreferenceDocument document;
    if (!document.load(preferencesFilePath(folder))) return false;
    // The result can be ignored: without the group its name is pending, and readText then gives
    // the default, the empty text.
    document.selectGroup(kLanguageGroup);
    currentLanguageId = document.readText(kLanguageKey, u"");
    document.close();
    return true;
}

// Writes the language alone, so places stored earlier are gone afterwards; to keep them, load them
// first and call the overload that takes them.
bool savePreferences(std::u16string_view folder, std::u16string_view currentLanguageId) {
    PreferenceDocument document;
    if (!document.create(preferencesFilePath(folder))) return false;
    // Comes before any group or key, while there is no current position, so that the comment lands
    // at the start.
    document.addComment(kComment);
    document.selectGroup(kLanguageGroup);
    document.writeText(kLanguageKey, currentLanguageId);
    // Closed here and not left to the destructor, which could not report a failed write.
    return document.close();
}

bool savePreferences(std::u16string_view folder, std::u16string_view currentLanguageId,
                     const RememberedPlaces& places) {
    PreferenceDocument document;
    if (!document.create(preferencesFilePath(folder))) return false;
    document.addComment(kComment);
    document.selectGroup(kLanguageGroup);
    document.writeText(kLanguageKey, currentLanguageId);
    writePlaces(document, places);
    return document.close();
}

RememberedPlaces loadRememberedPlaces(std::u16string_view folder) {
    RememberedPlaces places;
    PreferenceDocument document;
    if (!document.load(preferencesFilePath(folder))) return places;
    if (document.selectGroup(kFoldersGroup)) {
        places.picturesFolder = document.readText(kPicturesKey, u"");
        places.packFolder = document.readText(kPacksKey, u"");
        places.projectFolder = document.readText(kProjectsKey, u"");
    }
    if (document.selectGroup(kWindowGroup)) {
        const int width = windowSide(document.readText(kWidthKey, u""));
        const int height = windowSide(document.readText(kHeightKey, u""));
        // A size counts only as a pair: "1280" with "abc" gives 1280 and 0, and all three window
        // fields keep their start values.
        if (width > 0 && height > 0) {
            places.windowWidth = width;
            places.windowHeight = height;
            places.windowMaximized = document.readText(kMaximizedKey, u"1") != u"0";
        }
    }
    if (document.selectGroup(kFileDialogGroup)) {
        const int width = windowSide(document.readText(kWidthKey, u""));
        const int height = windowSide(document.readText(kHeightKey, u""));
        if (width > 0 && height > 0) {
            places.fileDialogWidth = width;
            places.fileDialogHeight = height;
        }
    }
    if (document.selectGroup(kRecentGroup)) {
        // Tries every number and does not stop at a gap: File1 and File3 alone give two entries,
        // which the next save numbers File1 and File2.
        for (std::size_t i = 0; i < kRecentFileLimit; ++i) {
            const std::u16string path = document.readText(recentKey(i), u"");
            if (!path.empty()) rememberRecentFileLast(places, path);
        }
    }
    document.close();
    return places;
}

void rememberRecentFile(RememberedPlaces& places, std::u16string_view path) {
    // Removing first moves a known path to the front: a, b, c becomes c, a, b when c is
    // remembered. The path must not view a string of this list, since the removal shifts them
    // before the path is copied.
    forgetRecentFile(places, path);
    places.recentFiles.insert(places.recentFiles.begin(), std::u16string(path));
    if (places.recentFiles.size() > kRecentFileLimit) places.recentFiles.resize(kRecentFileLimit);
}

void forgetRecentFile(RememberedPlaces& places, std::u16string_view path) {
    std::erase(places.recentFiles, path);
}

}  // namespace pivora
