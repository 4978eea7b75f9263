#include "pack/output_path.h"

#include <gtest/gtest.h>

namespace pivora {
namespace {

TEST(OutputPath, AppendsToviUnlessTheExtensionIsExactlyTovi) {
    struct Case {
        std::u16string chosen;
        std::u16string path;
    };
    const Case cases[] = {
        {u"pack", u"pack.tovi"},
        {u"pack.tovi", u"pack.tovi"},
        {u"pack.TOVI", u"pack.TOVI.tovi"},
        {u"pack.jpg", u"pack.jpg.tovi"},
        {u"my.pack 2", u"my.pack 2.tovi"},
        {u"pack. tovi", u"pack. tovi.tovi"},
        {u".tovi", u".tovi.tovi"},  // a leading dot gives no extension
        {u"/home/a/.tovi", u"/home/a/.tovi.tovi"},
        {u"/home/a.tovi/pack", u"/home/a.tovi/pack.tovi"},  // a dot in a folder name is no extension
        {u"C:\\a.tovi\\pack", u"C:\\a.tovi\\pack.tovi"},
        {u"..tovi", u"..tovi"},
        {u"pack.", u"pack..tovi"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withPackExtension(c.chosen), c.path) << std::string(c.chosen.begin(), c.chosen.end());
        const std::filesystem::path fromPath =
            pathWithPackExtension(std::filesystem::path(std::string(c.chosen.begin(), c.chosen.end())));
        EXPECT_EQ(fromPath.string(), std::string(c.path.begin(), c.path.end()));
    }
}

}  // namespace
}  // namespace pivora
