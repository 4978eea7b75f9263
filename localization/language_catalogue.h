#pragma once
// The available languages, keyed by display name, iterated in the order of the
// Languages menu: 512 buckets by the name's hash, newest first within a bucket.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pivora {

struct LanguageInfo {
    std::u16string name;
    std::u16string id;
    std::u16string version;
    std::u16string date;
    std::u16string author;
    std::u16string languageId;
    std::u16string software;
};

class LanguageCatalogue {
public:
    static constexpr std::uint32_t kBucketCount = 512;
    static std::uint32_t hashName(std::u16string_view name);  // hash * 65599 + unit, mod 2^32

    static std::uint32_t bucketOf(std::u16string_view name) { return hashName(name) % kBucketCount; }

    // The entry of that name (matched exactly), added with all fields empty
    // when absent. The reference holds until the next entry is added.
    LanguageInfo& entry(const std::u16string& name);
    // The entry of that name, or nullptr; never adds.
    const LanguageInfo* find(std::u16string_view name) const;
    // Entries in menu order: buckets 0 to 511, the newest first within a bucket.
    std::vector<const LanguageInfo*> inMenuOrder() const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear();

private:
    struct Entry {
        std::u16string name;  // the key, apart from the info's own name field
        LanguageInfo info;
    };
    std::vector<Entry> entries_;                                    // in order of addition
    std::array<std::vector<std::size_t>, kBucketCount> buckets_{};  // front of chain = back of vector
};

// Localization state shared by start-up, the Languages menu and the switch.
struct LocalizationState {
    std::u16string languagesPath;     // programFolder + "Pivora Builder.languages"
    std::u16string currentLanguageId;
};

// The language used when the preferred one is not catalogued.
inline constexpr std::u16string_view kFallbackLanguageId = u"en_GB";

struct LanguageMenuEntry {
    int menuId = 0;       // the first menu id + position in menu order
    std::u16string text;  // the language's name
    std::u16string id;
    bool checked = false;  // the current language
};

// The entries of the Languages menu, numbered from firstMenuId (above 0: the
// program keeps the numbers of its own commands below); the one with the
// current language's id is checked (none when no entry has it).
std::vector<LanguageMenuEntry> buildLanguagesMenuEntries(const LanguageCatalogue& catalogue,
                                                         const LocalizationState& state, int firstMenuId);

// A language file of a folder that the catalogue left out.
struct LeftOutLanguageFile {
    std::u16string path;
    std::string reason;  // e.g. "larger than 16 MiB, …" or the operating system's words
};

// What reading a languages folder or archive for the catalogue cost and left out.
struct CatalogueReport {
    std::uint64_t producedBytes = 0;  // archive content read or decoded
    std::vector<std::u16string> unread;  // entries refused at the archive's read limit
    // Files refused for their size, and files (or an archive's entries, as
    // "ARCHIVE/NAME") of UTF-16 text, which are not recognised.
    std::vector<LeftOutLanguageFile> leftOut;
};

// Reads a languages folder or archive into the catalogue; false when neither
// could be read. Of an archive entry only the beginning that holds its
// descriptor group is decoded.
bool loadCatalogue(const std::u16string& path, LanguageCatalogue& catalogue, CatalogueReport* report = nullptr);
// The id from the user's locale ("hu_HU"), or the empty text.
std::u16string defaultLanguageId();
// The id for a locale name as a Windows desktop gives it: "-" becomes "_",
// so "sr-Latn-RS" gives "sr_Latn_RS".
std::u16string languageIdFromLocaleName(std::string_view windowsLocaleName);
// currentLanguageId becomes "en_GB" unless some entry has exactly that id.
void ensureKnownLanguage(const LanguageCatalogue& catalogue, LocalizationState& state);
// The file name after the last "/" or "\" without its extension by the
// catalogue's rule ("en_GB.language" gives "en_GB").
std::u16string fileNameWithoutExtension(std::u16string_view path);
// Whether a languages folder's catalogue takes a file of this name: it ends
// in ".language", letter case ignored. An archive's catalogue takes an entry
// only with the extension "language" in lower case, so the two differ.
bool isFolderLanguageFileName(std::u16string_view name);
// The entry name under which an archive's catalogue finds a folder's language
// file under the id the folder's catalogue gives it: that id and ".language".
// "en_GB.language" stays as it is; "en_GB.LANGUAGE" becomes "en_GB.language".
std::u16string archivedLanguageFileName(std::u16string_view folderFileName);

}  // namespace pivora
