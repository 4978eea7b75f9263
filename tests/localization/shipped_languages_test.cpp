// The languages we ship: complete, spelt as the program looks the keys up,
// and saved the way translators' tools expect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "localization/language_catalogue.h"
#include "localization/language_keys.h"
#include "preferences/preference_document.h"
#include "tests/preferences/test_files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;

fs::path shippedFolder() {
    const char* source = std::getenv("PIVORA_SOURCE_DIR");
    return fs::path(source != nullptr ? source : ".") / "localization" / "languages";
}

struct Shipped {
    const char* id;
    std::u16string_view fileId;
    std::u16string_view name;
};

constexpr Shipped kShipped[] = {
    {"en_GB", u"en", u"English"},
    {"de_DE", u"de", u"Deutsch"},
    {"hu_HU", u"hu", u"Magyar"},
};

class ShippedLanguage : public ::testing::TestWithParam<Shipped> {
protected:
    fs::path path() const { return shippedFolder() / (std::string(GetParam().id) + ".language"); }
};

TEST_P(ShippedLanguage, IsSavedAsUtf8WithTheMarkAndCrLf) {
    const std::string bytes = test::fileText(path());
    ASSERT_GT(bytes.size(), 3u) << path();
    EXPECT_EQ(bytes.substr(0, 3), test::kBom);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            EXPECT_EQ(i + 1 < bytes.size() ? bytes[i + 1] : '\0', '\n') << "at " << i;
        } else if (bytes[i] == '\n') {
            EXPECT_EQ(i > 0 ? bytes[i - 1] : '\0', '\r') << "at " << i;
        }
    }
    // Key lines above the first header would never be loaded.
    std::size_t lineStart = 3;
    while (lineStart < bytes.size() && bytes[lineStart] != '[') {
        EXPECT_TRUE(bytes[lineStart] == ';' || bytes[lineStart] == '\r') << "line at " << lineStart;
        lineStart = bytes.find('\n', lineStart) + 1;
    }
}

TEST_P(ShippedLanguage, HasEveryKeyOnceAndNoOther) {
    PreferenceDocument document;
    ASSERT_TRUE(document.load(utf8ToUtf16(path().string())));
    std::set<std::u16string> found;
    for (const auto& [key, value] : document.groupedEntries()) {
        EXPECT_NE(findLanguageKey(key), nullptr) << "not a key the program looks up: " << utf16ToUtf8(key);
        EXPECT_TRUE(found.insert(key).second) << "given twice: " << utf16ToUtf8(key);
    }
    for (const LanguageKey& key : languageKeys()) {
        EXPECT_TRUE(found.count(std::u16string(key.key))) << "missing: " << utf16ToUtf8(key.key);
    }
}

TEST_P(ShippedLanguage, TextsFitWhereTheyAreShown) {
    PreferenceDocument document;
    ASSERT_TRUE(document.load(utf8ToUtf16(path().string())));
    std::map<std::u16string, std::u16string> texts;
    for (auto& [key, value] : document.groupedEntries()) texts[key] = value;

    // Followed directly by a company name or a slot number.
    const std::set<std::u16string_view> followed{keys::tMenuOPENWEB, keys::tBuildENCODINGLARGE,
                                                 keys::tBuildENCODINGSMALL, keys::tBuildSAVINGSMALL,
                                                 keys::tBuildSAVINGLARGE};
    for (const auto& [key, value] : texts) {
        ASSERT_FALSE(value.empty()) << utf16ToUtf8(key);
        const bool endsInSpace = value.back() == u' ';
        EXPECT_EQ(endsInSpace, followed.count(key) == 1) << utf16ToUtf8(key) << " = \"" << utf16ToUtf8(value) << '"';
        EXPECT_NE(value.back(), u'\t') << utf16ToUtf8(key);
    }

    // Description|pattern pairs; the second pair is the one the dialog starts with.
    auto pairs = [](const std::u16string& list) {
        std::vector<std::u16string> parts;
        std::size_t start = 0;
        for (std::size_t bar; (bar = list.find(u'|', start)) != std::u16string::npos; start = bar + 1) {
            parts.push_back(list.substr(start, bar - start));
        }
        parts.push_back(list.substr(start));
        return parts;
    };
    const auto save = pairs(texts[std::u16string(keys::tReqSAVEPATTERN)]);
    ASSERT_EQ(save.size(), 4u);
    EXPECT_EQ(save[3], u"*.tovi");
    const auto open = pairs(texts[std::u16string(keys::tReqOPENPATTERN)]);
    ASSERT_EQ(open.size(), 4u);
    EXPECT_EQ(open[3], u"*.bmp;*.png;*.jpg;*.jpeg");

    const std::u16string& dimension = texts[std::u16string(keys::tReqWARNINGDIMENSION)];
    for (std::u16string_view word : {u"3840", u"2160", u"BMP", u"PNG", u"JPEG"}) {
        EXPECT_NE(dimension.find(word), std::u16string::npos) << utf16ToUtf8(word);
    }
    EXPECT_EQ(texts[std::u16string(keys::tLangFileID)], GetParam().fileId);
    EXPECT_EQ(texts[std::u16string(keys::tLangFileNAME)], GetParam().name);
    EXPECT_EQ(texts[std::u16string(keys::tLangFileSOFTWARE)], u"Pivora Builder");
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedLanguage, ::testing::ValuesIn(kShipped),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(ShippedLanguages, CatalogueNamesEachOnceInMenuOrder) {
    LanguageCatalogue catalogue;
    ASSERT_TRUE(loadCatalogue(utf8ToUtf16(shippedFolder().string()), catalogue));
    std::vector<std::u16string> order;
    for (const LanguageInfo* info : catalogue.inMenuOrder()) order.push_back(info->name + u"/" + info->id);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"English/en_GB", u"Magyar/hu_HU", u"Deutsch/de_DE"}));
}

}  // namespace
}  // namespace pivora
