// The preference-document reader (language files and the preferences file)
// and a write-read round trip: the text the writer makes of a document reads
// back as the same document, and writing that again gives the same bytes.
// The first byte chooses the ANSI code page for text without a byte order
// mark; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "preferences/preference_document.h"

using namespace pivora;

namespace {

constexpr int kCodePages[] = {1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 874, 932, 936, 949, 950, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int codePage = kCodePages[data[0] % std::size(kCodePages)];
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

    PreferenceDocument document(codePage);
    document.loadFromBytes(file);
    const std::string written = document.serialize();
    const auto entries = document.groupedEntries();
    FUZZ_CHECK(written.starts_with("\xEF\xBB\xBF\r\n"));
    FUZZ_CHECK(written.ends_with("\r\n"));

    // The lookups the catalogue and the preferences file make.
    document.selectGroup(u"LANGUAGE FILE");
    const std::u16string name = document.readText(u"tLangFileNAME", u"-");
    document.selectGroup(u"");
    document.readText(u"tLangFileNAME", u"");

    PreferenceDocument again(codePage);
    again.loadFromBytes(written);
    FUZZ_CHECK(again.serialize() == written);
    FUZZ_CHECK(again.groupedEntries() == entries);
    again.selectGroup(u"LANGUAGE FILE");
    FUZZ_CHECK(again.readText(u"tLangFileNAME", u"-") == name);

    return 0;
}
