/*
 * Fills the catalogue of languages from a folder of language files or from one archive, and
 * derives the Languages menu and the language in use from it. loadCatalogue picks the reader; both
 * readers hand each accepted document to catalogueDocument, which files it under the name in its
 * descriptor group, so a later file of the same name overwrites an earlier one's fields. The
 * catalogue is one vector of entries plus buckets of indices into it, and the menu order follows
 * from those buckets. ensureKnownLanguage needs a filled catalogue: with an empty one it settles
 * on the fallback.
 */
#include "localization/language_catalogue.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/text.h"
#include "localization/language_archive.h"
#include "localization/language_keys.h"
#include "platform/folders.h"
#include "platform/locale.h"
#include "preferences/preference_document.h"

namespace pivora {

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kDescriptorGroup = u"LANGUAGE FILE";
constexpr std::u16string_view kLanguageSuffix = u".language";
constexpr const char* kUtf16Text =
    "UTF-16 text (it begins with a UTF-16 byte order mark); a language file is UTF-8 beginning with its byte order "
    "mark, or text in the system's code page";


// Reads the descriptor of one language file into its catalogue entry, then
// closes the document.
void catalogueDocument(PreferenceDocument& document, const std::u16string& id, LanguageCatalogue& catalogue) {
    document.selectGroup(kDescriptorGroup);
    const std::u16string name = document.readText(keys::tLangFileNAME, u"");
    // The reference points into the catalogue's vector, so no other entry may be added until the
    // fields below are set. A name met before gives the old entry back, which is refilled and
    // keeps its place in the menu.
    LanguageInfo& info = catalogue.entry(name);
    info.id = id;
    info.name = name;
    info.version = document.readText(keys::tLangFileVERSION, u"");
    info.date = document.readText(keys::tLangFileDATE, u"");
    info.author = document.readText(keys::tLangFileAUTHOR, u"");
    info.languageId = document.readText(keys::tLangFileLANGID, u"");
    info.software = document.readText(keys::tLangFileSOFTWARE, u"");
    document.close();
}

bool catalogueFolder(const std::u16string& folder, LanguageCatalogue& catalogue, CatalogueReport* report) {
    std::error_code ec;
    fs::directory_iterator it(filesystemPath(folder), ec);
    if (ec) return false;
    std::vector<std::string> names;
    // A failed step ends the listing, but the names gathered up to then are still catalogued.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (isFolderLanguageFileName(utf8ToUtf16(name))) names.push_back(std::move(name));
    }
    // A fixed order, so that of two files with the same name the same one wins
    // on every machine.
    std::sort(names.begin(), names.end());
    // "lang" and "lang/" both give "lang/en_GB.language", the form in which the report shows the
    // path.
    const std::u16string prefix = folder.ends_with(u'/') ? folder : folder + u'/';
    PreferenceDocument document;
    for (const std::string& name : names) {
        const std::u16string name16 = utf8ToUtf16(name);
        const std::u16string path = prefix + name16;
        if (!document.load(path)) {
            // Folders, pipes and the like among them are passed over; a file
            // too large to be a language file is left out, and said so.
            if (report != nullptr && document.loadError() == FileError::TooLarge) {
                report->leftOut.push_back({path, document.loadFailure()});
            }
            continue;
        }
        // Read as the code page, it would be a language without a name.
        if (document.beganAsUtf16()) {
            // catalogueDocument closes the document on the normal path; this path never gets
            // there.
            document.close();
            if (report != nullptr) report->leftOut.push_back({path, kUtf16Text});
            continue;
        }
        // The id comes from the file's name, not from its descriptor: "en_GB.language" gives
        // "en_GB".
        catalogueDocument(document, fileNameWithoutExtension(name16), catalogue);
    }
    return true;
}

bool isArchivedLanguageFile(std::u16string_view name) {
    if (name.find_first_of(u"/\\") != std::u16string_view::npos) return false;
    const std::u16string stem = fileNameWithoutExtension(name);
    // For "en_GB.language" the stem has 5 units and the rest from 6 on is "language". A name
    // without an extension comes back whole; the size test stops it first, since substr would
    // throw for a start past the end.
    return stem.size() < name.size() && name.substr(stem.size() + 1) == u"language";
}

bool catalogueArchive(const std::u16string& path, LanguageCatalogue& catalogue, CatalogueReport* report) {
    LanguageArchive archive;
    if (!archive.open(filesystemPath(path))) return false;
    // The descriptor group is all the catalogue reads, so an entry is decoded
    // only as far as that group goes; a language file keeps it in its first lines.
    const LanguageArchive::SettledLength descriptorRead = [](std::span<const std::uint8_t> beginning) {
        return settledGroupLength(std::string_view(reinterpret_cast<const char*>(beginning.data()), beginning.size()),
                                  kDescriptorGroup);
    };
    // The entry read is the one extracting by name finds: the first whose
    // stored name is this name's UTF-8, byte for byte. Each stored name is
    // looked up once, so an archive of many entries costs time in proportion.
    const auto& entries = archive.entries();
    // The keys are views of the stored names, not copies, so the entry list must stay unchanged
    // while the map is used. try_emplace leaves a key that is already there alone, which keeps the
    // lowest index.
    std::unordered_map<std::string_view, std::size_t> firstOfName;
    firstOfName.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) firstOfName.try_emplace(entries[i].name, i);
    PreferenceDocument document;
    std::vector<std::uint8_t> content;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::u16string& name = archive.entryNames()[i];
        if (!isArchivedLanguageFile(name)) continue;
        const auto first = firstOfName.find(utf16ToUtf8(name));
        // A stored name that does not come back from UTF-16 as the same bytes may match nothing,
        // and is passed over.
        if (first == firstOfName.end()) continue;
        const std::size_t source = first->second;
        const ArchiveError error = archive.extractEntryBeginning(source, descriptorRead, content);
        if (error == ArchiveError::ReadLimit && report != nullptr) report->unread.push_back(name);
        // One bad entry does not fail the archive; only the read limit is reported.
        if (error != ArchiveError::None) continue;
        document.loadFromBytes(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
        if (document.beganAsUtf16()) {
            if (report != nullptr) report->leftOut.push_back({path + u'/' + name, kUtf16Text});
            continue;
        }
        catalogueDocument(document, fileNameWithoutExtension(name), catalogue);
    }
    if (report != nullptr) report->producedBytes = archive.producedBytes();
    archive.close();
    return true;
}

}  // namespace

// For "en" this is 101 * 65599 + 110 = 6625609, which falls in bucket 329. The bucket decides the
// place in the menu, so another multiplier or bucket count would reorder it.
std::uint32_t LanguageCatalogue::hashName(std::u16string_view name) {
    std::uint32_t hash = 0;
    for (char16_t unit : name) hash = hash * 65599u + unit;  // unsigned arithmetic wraps modulo 2^32
    return hash;
}

LanguageInfo& LanguageCatalogue::entry(const std::u16string& name) {
    auto& chain = buckets_[bucketOf(name)];
    for (std::size_t index : chain) {
        if (entries_[index].name == name) return entries_[index].info;
    }
    entries_.push_back({name, LanguageInfo{}});
    // An index, unlike a pointer, stays right when the vector grows and moves its entries.
    chain.push_back(entries_.size() - 1);
    return entries_.back().info;
}

const LanguageInfo* LanguageCatalogue::find(std::u16string_view name) const {
    for (std::size_t index : buckets_[bucketOf(name)]) {
        if (entries_[index].name == name) return &entries_[index].info;
    }
    return nullptr;
}

// The pointers lead into the entries and hold only until one is added or the catalogue is cleared.
std::vector<const LanguageInfo*> LanguageCatalogue::inMenuOrder() const {
    std::vector<const LanguageInfo*> order;
    order.reserve(entries_.size());
    for (const auto& chain : buckets_) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) order.push_back(&entries_[*it].info);
    }
    return order;
}

// Both must go together: indices left in a bucket would point past the end of the emptied vector.
void LanguageCatalogue::clear() {
    entries_.clear();
    for (auto& chain : buckets_) chain.clear();
}

std::vector<LanguageMenuEntry> buildLanguagesMenuEntries(const LanguageCatalogue& catalogue,
                                                         const LocalizationState& state, int firstMenuId) {
    std::vector<LanguageMenuEntry> menu;
    int menuId = firstMenuId;
    for (const LanguageInfo* info : catalogue.inMenuOrder()) {
        // The check mark goes by id, not by name, so two entries sharing the current id are both
        // checked.
        menu.push_back({menuId, info->name, info->id, info->id == state.currentLanguageId});
        ++menuId;
    }
    return menu;
}

// Nothing is cleared first, so the languages found are added to those already in the catalogue.
bool loadCatalogue(const std::u16string& path, LanguageCatalogue& catalogue, CatalogueReport* report) {
    if (isFolder(path)) return catalogueFolder(path, catalogue, report);
    const auto size = fileSize(path);
    if (!size || *size == 0) return false;  // nothing there, or an empty file
    return catalogueArchive(path, catalogue, report);
}

std::u16string languageIdFromLocaleName(std::string_view windowsLocaleName) {
    std::u16string id = utf8ToUtf16(windowsLocaleName);
    std::replace(id.begin(), id.end(), u'-', u'_');
    return id;
}

std::u16string defaultLanguageId() {
    return languageIdFromLocaleName(userDefaultLocaleName());
}

void ensureKnownLanguage(const LanguageCatalogue& catalogue, LocalizationState& state) {
    const auto order = catalogue.inMenuOrder();
    const bool known = std::any_of(order.begin(), order.end(),
                                   [&](const LanguageInfo* info) { return info->id == state.currentLanguageId; });
    // The comparison is exact, so "en_gb" does not match "en_GB". The fallback is set without a
    // look whether it is catalogued itself.
    if (!known) state.currentLanguageId = kFallbackLanguageId;
}

std::u16string fileNameWithoutExtension(std::u16string_view path) {
    if (const auto slash = path.find_last_of(u"/\\"); slash != std::u16string_view::npos) {
        path = path.substr(slash + 1);
    }
    // Only a dot that comes after the last space starts an extension: "my file.language" gives "my
    // file", but "notes v1.2 final" stays whole. So do ".language" and "name.", where nothing
    // would stand before or after the dot.
    const auto mark = path.find_last_of(u". ");
    if (mark != std::u16string_view::npos && path[mark] == u'.' && mark != 0 && mark + 1 != path.size()) {
        return std::u16string(path.substr(0, mark));
    }
    return std::u16string(path);
}

bool isFolderLanguageFileName(std::u16string_view name) {
    // The size test comes first because the subtraction would wrap round for a shorter name.
    return name.size() >= kLanguageSuffix.size() &&
           equalsIgnoringAsciiCase(name.substr(name.size() - kLanguageSuffix.size()), kLanguageSuffix);
}

std::u16string archivedLanguageFileName(std::u16string_view folderFileName) {
    // Even ".LANGUAGE", whose id is the whole name, keeps that id, as ".LANGUAGE.language".
    return fileNameWithoutExtension(folderFileName) + std::u16string(kLanguageSuffix);
}

}  // namespace pivora
