// The user guides beside the programs: one for every shipped language, in
// that language, naming the menus, windows and messages exactly as the
// program shows them, with contents that lead to the right pages. The text
// is taken out of each PDF with pdftotext, as a reader's search would find it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "localization/language_loading.h"
#include "localization/string_table.h"

namespace pivora::test {
namespace {

namespace fs = std::filesystem;

// One row for each guide under test. Every row's words are looked for in every guide, so a word
// added here must stand in its own guide and in none of the others, as a whole word and in the
// same case.
struct GuideCase {
    const char* name;                 // the language file's id
    std::vector<std::string> words;   // words of this language that the others do not use
};

const std::vector<GuideCase> kGuides = {
    {"en_GB", {"the", "you", "picture"}},
    {"de_DE", {"und", "Sie", "nicht"}},
    {"hu_HU", {"és", "hogy", "nem"}},
};

// The menu entries, windows and messages the guide names, by their keys.
const char* const kMenuKeys[] = {"tMenuFILE",       "tMenuNEW",       "tMenuBUILD",       "tMenuQUIT",
                                 "tMenuEDIT",       "tMenuPROPERTIES", "tMenuADDIMAGE",   "tMenuDELETEIMAGE",
                                 "tMenuLANGUAGES",  "tMenuHELP",      "tMenuOPENHELP",    "tMenuABOUT",
                                 "tMenuOPEN",       "tMenuSAVEPROJECT", "tMenuSAVEPROJECTAS", "tMenuRECENT",
                                 "tMenuUNDO",       "tMenuREDO",      "tMenuMOVEUP",      "tMenuMOVEDOWN"};
const char* const kWindowKeys[] = {"tNewTITLE",   "tPropertiesTITLE", "tReqOPENFILE",   "tReqSAVEFILE",
                                   "tBuildTITLE", "tReqOPENPROJECT",  "tReqSAVEPROJECT"};
const char* const kMessageKeys[] = {"tReqNEWWARNING", "tReqNONAME",    "tReqWARNINGDIMENSION", "tReqDELETEIMAGE",
                                    "tReqMISSINGIMAGES", "tReqFILEEXISTS", "tReqCANCEL",        "tReqCANCELLED",
                                    "tReqFINISHED",   "tReqSAVEFAILED", "tReqSURETOEXIT", "tReqSLOTSLEFTEMPTY",
                                    "tReqOPENFAILED"};

// getenv gives null when the variable is not set, and a string must not be made from null. The
// empty result stands for "not set", and the tests assert on it before they use a path.
std::string programFolder() {
    const char* folder = std::getenv("PIVORA_PROGRAM_DIR");
    return folder ? folder : "";
}
std::string languagesFolder() { return programFolder() + "/Pivora Builder.languages"; }

// Within single quotes the shell takes everything literally except the quote itself. Each one
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// The guide's path needs the quoting for its spaces.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The standard output of a command, or nothing when it failed.
std::optional<std::string> outputOf(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // The command's status is known only once the pipe is closed. Any status but 0, as from a tool
    // that is not installed, discards the output read so far.
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

// Nothing follows a final separator: "a\nb\n" gives two parts, not three. An empty part between
// two separators is kept.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Runs of white space become one space, so that line breaks do not matter.
std::string normalized(const std::string& text) {
    std::string out;
    bool space = false;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            // A gap is only noted here and written before the next visible character, so white
            // space at either end disappears: "  a \n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += static_cast<char>(c);
    }
    return out;
}

// Each page's text, without the page number at its foot.
std::vector<std::string> pagesOf(const std::string& text) {
    std::vector<std::string> pages = split(text, '\f');
    // A last piece with nothing visible in it is what follows the final form feed, not a page. The
    // other pieces, blank ones too, must stay, because the contents test takes page n from pages[n
    // - 1].
    if (!pages.empty() && normalized(pages.back()).empty()) pages.pop_back();
    static const std::regex footer(R"(\s*\d+\s*$)");
    for (std::string& page : pages) page = std::regex_replace(page, footer, "");
    return pages;
}

std::set<std::string> wordsOf(const std::string& text) {
    std::set<std::string> words;
    std::string word;
    // Bytes of UTF-8 sequences count as letters: "és" is one word.
    for (unsigned char c : text + " ") {
        if (std::isalpha(c) || c >= 0x80) {
            word += static_cast<char>(c);
        } else if (!word.empty()) {
            // The space added to the text makes sure that a word at its very end is stored too.
            words.insert(word);
            word.clear();
        }
    }
    return words;
}

std::string text(const StringTable& table, const char* key) { return utf16ToUtf8(table.lookup(utf8ToUtf16(key))); }

// Each test gets its own fixture: SetUp loads the language's texts, finds the guide by the id
// among them and extracts its pages. When an assertion in SetUp fails, GoogleTest does not run the
// test body, so the bodies can rely on these members.
class GuideTest : public testing::TestWithParam<GuideCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(programFolder().empty()) << "PIVORA_PROGRAM_DIR is not set";
        ASSERT_TRUE(loadLanguage(utf8ToUtf16(languagesFolder()), utf8ToUtf16(GetParam().name), texts))
            << GetParam().name << " is not among the shipped languages";
        guide = programFolder() + "/Pivora Builder " + text(texts, "tLangFileID") + ".pdf";
        ASSERT_TRUE(fs::is_regular_file(guide)) << guide;
        const std::optional<std::string> extracted = outputOf("pdftotext -enc UTF-8 " + shellQuoted(guide) + " -");
        ASSERT_TRUE(extracted) << "pdftotext could not read " << guide;
        pages = pagesOf(*extracted);
        // Joining the pages with a space lets a phrase be found even when it runs over a page
        // break, which works because pagesOf has taken the page numbers out.
        for (const std::string& page : pages) whole += normalized(page) + " ";
    }

    // The shown text is normalized like the guide, so a line break within a phrase does not hide
    // it. The check for an empty text is needed because find would report an empty string as
    // present. The assertion leaves only this function, so the caller goes on to its next key.
    void expectNamed(const char* key) const {
        const std::string shown = normalized(text(texts, key));
        ASSERT_FALSE(shown.empty()) << key;
        EXPECT_NE(whole.find(shown), std::string::npos) << key << " \"" << shown << "\" is not in " << guide;
    }

    StringTable texts;
    std::string guide;
    std::vector<std::string> pages;
    std::string whole;  // every page, normalized
};

TEST_P(GuideTest, IsAnA4DocumentOfSeveralPagesThatShowsTheWindows) {
    const std::optional<std::string> info = outputOf("pdfinfo " + shellQuoted(guide));
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("(A4)"), std::string::npos) << *info;
    EXPECT_GE(pages.size(), 6u);
    // The New-pack dialog, the main window and the Properties dialog.
    const std::optional<std::string> images = outputOf("pdfimages -list " + shellQuoted(guide));
    ASSERT_TRUE(images);
    // split counts no part after the last newline, so three images under the two heading lines
    // make exactly five lines.
    const std::size_t lines = split(*images, '\n').size();
    EXPECT_GE(lines, 2u + 3u) << *images;  // two lines of column headings
}

TEST_P(GuideTest, NamesTheMenusAndWindowsAsTheProgramShowsThem) {
    for (const char* key : kMenuKeys) expectNamed(key);
    for (const char* key : kWindowKeys) expectNamed(key);
    for (const char* site : {"Kestravo", "Duskwend"}) {
        // The site's name is joined on directly, so the space between has to come from the
        // language's own text.
        const std::string entry = normalized(text(texts, "tMenuOPENWEB") + site);
        EXPECT_NE(whole.find(entry), std::string::npos) << "\"" << entry << "\" is not in " << guide;
    }
}

TEST_P(GuideTest, QuotesEveryMessageAsTheProgramShowsIt) {
    for (const char* key : kMessageKeys) expectNamed(key);
}

TEST_P(GuideTest, IsWrittenInItsLanguage) {
    const std::set<std::string> words = wordsOf(whole);
    for (const GuideCase& other : kGuides) {
        const bool own = std::string(other.name) == GetParam().name;
        // count on a set is 0 or 1, so this checks both ways: the guide's own words must be there,
        // and those of the other languages must not, which also finds a passage left untranslated.
        for (const std::string& word : other.words)
            EXPECT_EQ(words.count(word), own ? 1u : 0u)
                << "\"" << word << "\" (" << other.name << ") in " << guide;
    }
}

TEST_P(GuideTest, TheContentsLeadToThePagesOfTheirSections) {
    const std::optional<std::string> layout =
        outputOf("pdftotext -layout -enc UTF-8 " + shellQuoted(guide) + " -");
    ASSERT_TRUE(layout);
    // "3.2  The Edit menu ........ 4": a number, the heading, its page.
    static const std::regex entry(R"(^\s*(\d+(?:\.\d+)?)\s+(.*\S)\s{2,}(\d+)\s*$)");
    struct Entry {
        std::string heading;
        std::size_t page;
    };
    std::vector<Entry> entries;
    const std::vector<std::string> layoutPages = split(*layout, '\f');
    // page counts from 0, so the following page has the number page + 2. With contents on page 2,
    // page is 1, and a first entry that leads to page 3 ends the search. Without that stop,
    // numbered lines in the chapters could be taken for entries.
    for (std::size_t page = 0; page < layoutPages.size(); ++page) {
        for (const std::string& line : split(layoutPages[page], '\n')) {
            std::smatch m;
            // An entry needs at least two spaces before its page number, which is why the text is
            // extracted again with -layout, where columns stay apart. Other lines are passed over.
            if (!std::regex_match(line, m, entry)) continue;
            entries.push_back({m[1].str() + " " + normalized(m[2].str()), std::stoul(m[3].str())});
        }
        // The contents end before the first chapter begins.
        if (!entries.empty() && entries.front().page == page + 2) break;
    }
    ASSERT_GE(entries.size(), 10u) << "no contents found in " << guide;
    std::size_t previous = 0;
    for (const Entry& e : entries) {
        // Both bounds are assertions because pages[e.page - 1] is read below and must exist. Two
        // entries may share a page, so the order check allows equal numbers.
        ASSERT_GE(e.page, 2u) << e.heading;
        ASSERT_LE(e.page, pages.size()) << e.heading;
        EXPECT_GE(e.page, previous) << e.heading;
        previous = e.page;
        EXPECT_NE(normalized(pages[e.page - 1]).find(e.heading), std::string::npos)
            << "\"" << e.heading << "\" is not on page " << e.page << " of " << guide;
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, GuideTest, testing::ValuesIn(kGuides),
                         [](const testing::TestParamInfo<GuideCase>& info) { return std::string(info.param.name); });

// A language shipped without a guide (or without a row above) fails here.
TEST(ShippedLanguages, EachHasAGuideBesideThePrograms) {
    ASSERT_FALSE(programFolder().empty()) << "PIVORA_PROGRAM_DIR is not set";
    int languages = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(languagesFolder())) {
        if (file.path().extension() != ".language") continue;
        ++languages;
        // The file name without its extension is the id that loadLanguage takes and that the rows
        // of kGuides hold, as en_GB for en_GB.language.
        const std::string id = file.path().stem().string();
        StringTable texts;
        ASSERT_TRUE(loadLanguage(utf8ToUtf16(languagesFolder()), utf8ToUtf16(id), texts)) << id;
        const std::string guide = programFolder() + "/Pivora Builder " + text(texts, "tLangFileID") + ".pdf";
        EXPECT_TRUE(fs::is_regular_file(guide)) << id << ": no " << guide;
        bool tested = false;
        for (const GuideCase& c : kGuides) tested = tested || id == c.name;
        EXPECT_TRUE(tested) << id << " has no row in this test's table of guides";
    }
    // A folder without language files would pass the loop with nothing checked, so at least one
    // has to be found.
    EXPECT_GT(languages, 0);
}

}  // namespace
}  // namespace pivora::test
