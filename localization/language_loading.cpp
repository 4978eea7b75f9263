#include "localization/language_loading.h"

#include "localization/language_archive.h"
#include "platform/folders.h"
#include "preferences/preference_document.h"

namespace pivora {

namespace {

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

}  // namespace

bool loadLanguage(const std::u16string& languagesPath, const std::u16string& id, StringTable& table) {
    const std::u16string fileName = id + u".language";
    PreferenceDocument document;
    if (isFolder(languagesPath)) {
        const std::u16string folder = languagesPath.ends_with(u'/') ? languagesPath : languagesPath + u'/';
        if (!document.load(folder + fileName)) return false;
    } else {
        if (const auto size = fileSize(languagesPath); size && *size == 0) return false;
        if (!loadFromArchive(languagesPath, fileName, document)) return false;
    }
    // In document order, so a key given twice keeps its later text.
    for (auto& [key, text] : document.groupedEntries()) table.set(std::move(key), std::move(text));
    document.close();
    return true;
}

}  // namespace pivora
