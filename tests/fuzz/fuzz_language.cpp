// A language file as the program reads it from a languages folder: the
// catalogue of a folder holding that one file, the Languages menu built from
// it, and the file loaded into a string table. The first byte chooses the
// user's locale (and so the ANSI code page for a file without a byte order
// mark) and, by its top bit, a file stretched past the largest a language
// file may be (with zeros, sparse), which is left out by its size; the rest
// is the file (one of UTF-16 text is left out too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "core/text.h"
#include "fuzz_support.h"
#include "localization/language_catalogue.h"
#include "localization/language_loading.h"
#include "localization/string_table.h"
#include "preferences/preference_document.h"

using namespace pivora;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLocales[] = {"en_GB.UTF-8", "hu_HU.UTF-8", "ru_RU.UTF-8", "el_GR.UTF-8", "tr_TR.UTF-8",
                                    "he_IL.UTF-8", "ar_EG.UTF-8", "lt_LT.UTF-8", "vi_VN.UTF-8", "th_TH.UTF-8",
                                    "ja_JP.UTF-8", "zh_CN.UTF-8", "ko_KR.UTF-8", "zh_TW.UTF-8", "C"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    setenv("LC_ALL", kLocales[(data[0] & 0x7F) % std::size(kLocales)], 1);
    const bool oversized = (data[0] & 0x80) != 0;
    const fs::path folder = fuzz::scratchFolder() / "languages";
    static const bool made = fs::create_directories(folder);
    (void)made;
    const fs::path file = folder / "xx_XX.language";
    fuzz::writeScratchFile(file, std::span(data + 1, size - 1));
    if (oversized) fs::resize_file(file, kMaxPreferenceFileSize + 1 + (size - 1) % 4096);
    const std::u16string folderText = utf8ToUtf16(folder.string());

    LanguageCatalogue catalogue;
    CatalogueReport report;
    FUZZ_CHECK(loadCatalogue(folderText, catalogue, &report));
    // Too large, or UTF-16 text (which is not recognised): left out by name.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (oversized || text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        FUZZ_CHECK(catalogue.empty());
        FUZZ_CHECK(report.leftOut.size() == 1 && report.leftOut[0].path == utf8ToUtf16(file.string()));
        StringTable table;
        FUZZ_CHECK(!loadLanguage(folderText, u"xx_XX", table) && table.size() == 0);
        return 0;
    }
    FUZZ_CHECK(report.leftOut.empty());
    FUZZ_CHECK(catalogue.size() == 1);
    const auto order = catalogue.inMenuOrder();
    FUZZ_CHECK(order.size() == 1 && order[0]->id == u"xx_XX");
    FUZZ_CHECK(catalogue.find(order[0]->name) == order[0]);

    LocalizationState state;
    state.currentLanguageId = u"xx_XX";
    const auto menu = buildLanguagesMenuEntries(catalogue, state, 10);
    FUZZ_CHECK(menu.size() == 1 && menu[0].checked && menu[0].menuId == 10);
    ensureKnownLanguage(catalogue, state);
    FUZZ_CHECK(state.currentLanguageId == u"xx_XX");

    StringTable table;
    FUZZ_CHECK(loadLanguage(folderText, u"xx_XX", table));
    // The table holds the last text of every key under a group header.
    PreferenceDocument document;
    document.loadFromBytes(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    document.selectGroup(u"LANGUAGE FILE");
    FUZZ_CHECK(order[0]->name == document.readText(u"tLangFileNAME", u""));
    const auto entries = document.groupedEntries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        FUZZ_CHECK(table.contains(it->first));
    }
    if (!entries.empty()) FUZZ_CHECK(table.lookup(entries.back().first) == entries.back().second);
    FUZZ_CHECK(table.size() <= entries.size());
    return 0;
}
