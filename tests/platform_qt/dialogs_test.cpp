// Message boxes and the file dialogs, answered the way a user would.
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop_test_support.h"
#include "platform/dialogs.h"
#include "platform/documents.h"
#include "platform/qt/registry.h"

namespace pivora {
namespace {

TEST(MessageBoxes, KindsGiveTheirButtonsIconsAndAnswers) {
    struct Case {
        const char* name;
        MessageKind kind;
        int press;
        bool answer;
        int icon;
        int buttons;
    };
    const Case cases[] = {
        {"question yes", MessageKind::Question, QMessageBox::Yes, true, QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No},
        {"question no", MessageKind::Question, QMessageBox::No, false, QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No},
        {"refusal", MessageKind::Refusal, QMessageBox::Ok, true, QMessageBox::Warning, QMessageBox::Ok},
        {"information", MessageKind::Information, QMessageBox::Ok, true, QMessageBox::Information, QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ModalSeen seen;
        test::answerNextMessageBox(c.press, &seen);
        EXPECT_EQ(showMessage(c.kind, u"Text & <i>more</i>"), c.answer);
        EXPECT_TRUE(seen.appeared);
        EXPECT_EQ(seen.title, QStringLiteral("Pivora Builder"));
        EXPECT_EQ(seen.text, QStringLiteral("Text & <i>more</i>"));
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
    }
}

TEST(FileFilters, AlternateDescriptionsAndPatterns) {
    const auto filters = parseFileFilters(u"All pictures|*.bmp;*.png; *.jpg|PNG|*.png|Dangling");
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].description, u"All pictures");
    EXPECT_EQ(filters[0].masks, (std::vector<std::u16string>{u"*.bmp", u"*.png", u"*.jpg"}));
    EXPECT_EQ(filters[1].masks, (std::vector<std::u16string>{u"*.png"}));
    EXPECT_TRUE(parseFileFilters(u"").empty());
    EXPECT_TRUE(parseFileFilters(u"only a description").empty());
}

TEST(FileDialogs, OpenStartsWithTheSecondFilterAndReturnsFullPaths) {
    test::TemporaryFolder folder;
    const std::string file = folder.native + "/PHOTO.JPG";
    std::ofstream(file) << "x";
    QString startFilter;
    QStringList filters;
    test::answerNextFileDialog(QString::fromStdString(file), &startFilter, &filters);
    const auto chosen = chooseFilesToOpen(u"Open pictures", u"All files|*.*|JPEG pictures|*.jpg;*.jpeg");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(qt::toQString(chosen[0]), QString::fromStdString(file));
    // The masks ignore letter case, as the user expects of "*.jpg".
    EXPECT_EQ(startFilter, QStringLiteral("JPEG pictures"));  // shown without its masks
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0], QStringLiteral("All files (*)"));  // every file, also without a dot
    EXPECT_EQ(filters[1], QStringLiteral("JPEG pictures (*.[jJ][pP][gG] *.[jJ][pP][eE][gG])"));
}

TEST(FileDialogs, SaveAddsNoExtensionAndAsksNothingAboutAnExistingFile) {
    test::TemporaryFolder folder;
    std::ofstream(folder.native + "/existing.tovi") << "old";
    test::answerNextFileDialog(QString::fromStdString(folder.native + "/existing.tovi"));
    EXPECT_EQ(qt::toQString(chooseFileToSave(u"Save", u"All|*.*|Packs|*.tovi", u"", u"")),
              QString::fromStdString(folder.native + "/existing.tovi"));

    test::answerNextFileDialog(QString::fromStdString(folder.native + "/pack"));
    EXPECT_EQ(qt::toQString(chooseFileToSave(u"Save", u"All|*.*|Packs|*.tovi", u"My pack", folder.path())),
              QString::fromStdString(folder.native + "/pack"));
}

// Only web pages are handed on as addresses; these are refused before any
// handler is asked, so nothing starts.
TEST(Documents, AddressesOtherThanWebPagesAreRefused) {
    for (const char16_t* address : {u"", u"file:///etc/passwd", u"javascript://alert(1)", u"smb://server/share",
                                    u"x-scheme-handler://run", u"http://"}) {
        SCOPED_TRACE(qt::toQString(address).toStdString());
        EXPECT_FALSE(openDocument(address));
    }
}

}  // namespace
}  // namespace pivora
