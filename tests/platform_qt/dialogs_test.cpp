// Message boxes and the file dialogs, answered the way a user would.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "desktop_test_support.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/documents.h"
#include "platform/qt/registry.h"

namespace pivora {
namespace {

// Each row arms its answer first and then calls showMessage(), which returns only once the armed
// click has ended the box. The checks on `seen` therefore have to follow that call.
TEST(MessageBoxes, KindsGiveTheirButtonsIconsAndAnswers) {
    struct Case {
        const char* name;
        MessageKind kind;
        // The button to press, and below it the result showMessage() must give for it: No gives
        // false, while Yes and OK give true.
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
        // Made anew for each row, so `appeared` and the texts cannot be left over from the row
        // before.
        test::ModalSeen seen;
        test::answerNextMessageBox(c.press, &seen);
        // The ampersand and the tags must arrive in the box's text exactly as passed, neither
        // escaped nor stripped.
        EXPECT_EQ(showMessage(c.kind, u"Text & <i>more</i>"), c.answer);
        EXPECT_TRUE(seen.appeared);
        EXPECT_EQ(seen.title, QStringLiteral("Pivora Builder"));
        EXPECT_EQ(seen.text, QStringLiteral("Text & <i>more</i>"));
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
    }
}

TEST(FileFilters, AlternateDescriptionsAndPatterns) {
    // The text is read as pairs split at "|". The blank before "*.jpg" is dropped from the mask,
    // and "Dangling" has no masks after it, so three descriptions leave two filters.
    const auto filters = parseFileFilters(u"All pictures|*.bmp;*.png; *.jpg|PNG|*.png|Dangling");
    // Asserted rather than expected, because the lines below index into the result.
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].description, u"All pictures");
    EXPECT_EQ(filters[0].masks, (std::vector<std::u16string>{u"*.bmp", u"*.png", u"*.jpg"}));
    EXPECT_EQ(filters[1].masks, (std::vector<std::u16string>{u"*.png"}));
    EXPECT_TRUE(parseFileFilters(u"").empty());
    EXPECT_TRUE(parseFileFilters(u"only a description").empty());
}

TEST(FileDialogs, OpenStartsWithTheSecondFilterAndReturnsFullPaths) {
    test::TemporaryFolder folder;
    // The capital extension is deliberate: the file has to be accepted under a filter written as
    // "*.jpg".
    const std::string file = folder.native + "/PHOTO.JPG";
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the dialog opens.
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
    // Each letter of a mask becomes a pair of both cases, so "jpg" turns into [jJ][pP][gG], while
    // the dot and the star stay as they are.
    EXPECT_EQ(filters[1], QStringLiteral("JPEG pictures (*.[jJ][pP][gG] *.[jJ][pP][eE][gG])"));
}

TEST(FileDialogs, SeveralTypedNamesComeBackInTheirOrder) {
    test::TemporaryFolder folder;
    QStringList typed;
    std::vector<std::u16string> expected;
    // Neither ascending nor descending, so a result sorted by name would not match.
    for (const char* name : {"c.png", "a.png", "d.png", "b.png", "e.png"}) {
        const std::string file = folder.native + "/" + name;
        std::ofstream(file) << "x";
        // Quotes mark where each path ends, since the names are joined by single blanks in one
        // field.
        typed << QLatin1Char('"') + QString::fromStdString(file) + QLatin1Char('"');
        expected.push_back(utf8ToUtf16(file));
    }
    // Typed key by key: the dialog selects the files it recognises as the
    // names grow, and those selections must not reorder or drop any.
    test::whenModalAppears([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        auto* view = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        // Qt's file list fills in the background, so the dialog can be visible with fewer than
        // five rows. Returning false asks for another round; typing earlier would miss the
        // selections this test is about.
        if (!edit || !view || view->model()->rowCount(view->rootIndex()) < 5) return false;  // not listed yet
        QTest::keyClicks(edit, typed.join(QLatin1Char(' ')));
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    });
    // The lambda above runs inside this call, which keeps its references to `typed` valid.
    EXPECT_EQ(chooseFilesToOpen(u"Open", u"All files|*.*", utf8ToUtf16(folder.native)), expected);
}

// Opened at the size the last one had, its list written in the current
// language's formats (German here, whatever the user's locale).
TEST(FileDialogs, OpenAtTheRememberedSizeWithTheLanguagesDatesAndSizes) {
    test::TemporaryFolder folder;
    const std::string file = folder.native + "/harbour.png";
    // 1536 bytes are 1.5 x 1024, which German writes with a comma as "1,50 KiB".
    std::ofstream(file) << std::string(1536, 'x');
    // Language and size both have to be set before the dialog is opened, as it is examined as soon
    // as its list has a row.
    DesktopPlatform::useToolkitLanguage(u"de_DE");
    setFileDialogSize({700, 500});
    QSize opened;
    QString size, date;
    test::whenModalAppears([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* view = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (!view || view->model()->rowCount(view->rootIndex()) == 0) return false;  // not listed yet
        // Taken before the resize below, so it is the size the dialog opened with.
        opened = dialog->size();
        const auto* shown = dynamic_cast<const qt::LanguageFormatsDelegate*>(view->itemDelegate());
        if (!shown) return true;
        // In Qt's file system model column 1 is the size and column 3 the modification date. The
        // text is asked from the delegate, because that is where the language's formats are
        // applied.
        size = shown->shownText(view->model()->index(0, 1, view->rootIndex()));
        date = shown->shownText(view->model()->index(0, 3, view->rootIndex()));
        // Differs from the 700 x 500 set above, so the last size check can only pass if the
        // dialog's final size was stored. The resize must come before reject(), which ends the
        // dialog.
        dialog->resize(760, 520);
        dialog->reject();
        return true;
    });
    // A rejected dialog gives an empty list, not an error.
    EXPECT_TRUE(chooseFilesToOpen(u"Open", u"All files|*.*", utf8ToUtf16(folder.native)).empty());
    // Switched back before the checks, so the tests that follow do not run in German.
    DesktopPlatform::useToolkitLanguage(u"en_GB");
    EXPECT_EQ(opened, QSize(700, 500));
    EXPECT_EQ(size, QStringLiteral("1,50 KiB"));
    // The expected date comes from the file's own timestamp, so it holds whenever the test runs.
    EXPECT_EQ(date, QLocale(QStringLiteral("de_DE"))
                        .toString(QFileInfo(QString::fromStdString(file)).lastModified(), QLocale::ShortFormat));
    EXPECT_EQ(fileDialogSize(), (Size{760, 520}));  // for the next one
    // Clears the stored size, which would otherwise carry over to later dialogs in this process.
    setFileDialogSize({});
}

TEST(FileDialogs, SaveAddsNoExtensionAndAsksNothingAboutAnExistingFile) {
    test::TemporaryFolder folder;
    std::ofstream(folder.native + "/existing.tovi") << "old";
    // One answer is armed for one file dialog. A question about overwriting would be a further box
    // that nothing here answers.
    test::answerNextFileDialog(QString::fromStdString(folder.native + "/existing.tovi"));
    EXPECT_EQ(qt::toQString(chooseFileToSave(u"Save", u"All|*.*|Packs|*.tovi", u"", u"")),
              QString::fromStdString(folder.native + "/existing.tovi"));

    // The typed path replaces the suggested "My pack" and must come back without ".tovi", although
    // a filter with that extension is on offer.
    test::answerNextFileDialog(QString::fromStdString(folder.native + "/pack"));
    EXPECT_EQ(qt::toQString(chooseFileToSave(u"Save", u"All|*.*|Packs|*.tovi", u"My pack", folder.path())),
              QString::fromStdString(folder.native + "/pack"));
}

// Only web pages are handed on as addresses; these are refused before any
// handler is asked, so nothing starts.
TEST(Documents, AddressesOtherThanWebPagesAreRefused) {
    // The last entry has an accepted scheme but no host, so checking the scheme alone would not be
    // enough to refuse it. The empty address is refused as well.
    for (const char16_t* address : {u"", u"file:///etc/passwd", u"javascript://alert(1)", u"smb://server/share",
                                    u"x-scheme-handler://run", u"http://"}) {
        // Names the address in a failure message, since the expectation itself is the same for
        // every entry.
        SCOPED_TRACE(qt::toQString(address).toStdString());
        EXPECT_FALSE(openDocument(address));
    }
}

}  // namespace
}  // namespace pivora
