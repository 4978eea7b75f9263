#include "localization/language_loading.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "localization/language_archive.h"
#include "localization/language_catalogue.h"
#include "platform/folders.h"
#include "preferences/preference_document.h"

namespace pivora {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLanguageSuffixLength = std::u16string_view(u".language").size();

// Archive entries are decoded in memory and parsed from there; nothing is
// written to a shared temporary folder.
bool loadFromArchive(const std::u16string& path, const std::u16string& fileName, PreferenceDocument& document) {
    LanguageArchive archive;
    if (!archive.open(filesystemPath(path))) return false;
    const auto content = archive.extract(fileName);
    archive.close();
    if (!content) return false;
    document.loadFromBytes(std::string_view(reinterpret_cast<const char*>(content->data()), content->size()));
    return true;
}

// The folder's catalogue takes "hu_HU.LANGUAGE" as the language hu_HU, as a
// file system that ignores letter case does; loading finds it the same way:
// the first file in name order whose name is the id and an extension
// ".language" in any letter case.
bool loadWithExtensionInOtherCase(const std::u16string& folder, const std::u16string& id,
                                  PreferenceDocument& document) {
    std::error_code ec;
    std::vector<std::u16string> names;
    for (fs::directory_iterator it(filesystemPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::u16string name = utf8ToUtf16(it->path().filename().string());
        if (isFolderLanguageFileName(name) && name.size() == id.size() + kLanguageSuffixLength &&
            name.starts_with(id)) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return std::any_of(names.begin(), names.end(),
                       [&](const std::u16string& name) { return document.load(folder + name); });
}

}  // namespace

bool loadLanguage(const std::u16string& languagesPath, const std::u16string& id, StringTable& table) {
    const std::u16string fileName = id + u".language";
    PreferenceDocument document;
    if (isFolder(languagesPath)) {
        const std::u16string folder = languagesPath.ends_with(u'/') ? languagesPath : languagesPath + u'/';
        if (!document.load(folder + fileName) && !loadWithExtensionInOtherCase(folder, id, document)) return false;
    } else {
        if (const auto size = fileSize(languagesPath); size && *size == 0) return false;
        if (!loadFromArchive(languagesPath, fileName, document)) return false;
    }
    // Not recognised, as the catalogue does not list it: the texts stay.
    if (document.beganAsUtf16()) return false;
    // In document order, so a key given twice keeps its later text.
    for (auto& [key, text] : document.groupedEntries()) table.set(std::move(key), std::move(text));
    document.close();
    return true;
}

}  // namespace pivora
