// Dialogs built from their layout tables.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

#include "app/dialog_layout.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "desktop_fixture.h"
#include "platform/qt/registry.h"

namespace pivora::test {
namespace {

using enum DialogControlKind;

constexpr WindowId kDialog{2};
constexpr ControlId kFrame{13}, kLabel{14}, kField{15}, kDate{21}, kSlider{24}, kBar{6}, kButton{27}, kLogo{11};

// One control of every kind, with keys the English fixture has (and one it lacks).
constexpr DialogControl kControls[] = {
    {kFrame, Frame, {5, 5, 715, 150}, u"tMenuFILE"},
    {kLabel, Label, {15, 33, 225, 25}, u"tMenuNEW"},
    {kField, Field, {250, 30, 465, 25}, {}, u"tTipNEW", 32},
    {kDate, ReadOnlyField, {250, 90, 100, 25}},
    {kSlider, Slider, {250, 120, 200, 25}, {}, {}, 10, 1},
    {kBar, ProgressBar, {15, 160, 300, 20}, {}, {}, 65},
    {kLogo, PictureBox, {400, 160, 128, 128}, {}, {}, 0, 0, BuiltinPicture::Logo},
    {kButton, Button, {515, 245, 100, 25}, u"tMenuQUIT"},
};

constexpr DialogLayout kLayout{kDialog, u"tMenuEDIT", {725, 275}, kControls, kField};

class DialogLayoutTest : public DesktopTest {};

TEST_F(DialogLayoutTest, BuildsEveryControlWithItsPlaceTextsAndLimits) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(buildDialog(*state, kLayout));
    EXPECT_EQ(windowTitle(kDialog), u"Edit");
    EXPECT_EQ(clientSize(kDialog), (Size{725, 275}));
    for (const DialogControl& c : kControls) EXPECT_EQ(controlRect(kDialog, c.id), c.rect) << idNumber(c.id);

    EXPECT_EQ(controlText(kDialog, kFrame), u"File");
    EXPECT_EQ(controlText(kDialog, kLabel), u"New");
    EXPECT_EQ(controlText(kDialog, kButton), u"Quit");
    EXPECT_EQ(controlText(kDialog, kField), u"");
    EXPECT_EQ(controlTooltip(kDialog, kField), u"New pack tip");
    auto* field = qobject_cast<QLineEdit*>(qt::findControl(kDialog, kField));
    EXPECT_EQ(field->maxLength(), 32);
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(qt::findControl(kDialog, kDate))->isReadOnly());
    auto* slider = qobject_cast<QSlider*>(qt::findControl(kDialog, kSlider));
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 10);
    EXPECT_EQ(slider->tickInterval(), 1);
    auto* bar = qobject_cast<QProgressBar*>(qt::findControl(kDialog, kBar));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 65);
    EXPECT_FALSE(qobject_cast<QLabel*>(qt::findControl(kDialog, kLogo))->pixmap().isNull());
    EXPECT_TRUE(takeQueuedEvents().empty());  // building reports nothing
    // The field after the label is named by it; a field after another field is not.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QStringLiteral("New"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(qt::findControl(kDialog, kDate))->text(QAccessible::Name),
              QString());
    // A bar without a label of its own is named by the frame's caption.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name), QStringLiteral("File"));

    // Hidden until shown; then owned, on top, with the focus where the table says.
    EXPECT_FALSE(qt::findWindow(kDialog)->top->isVisible());
    openOwnedWindow(kDialog);
    ASSERT_TRUE(processUntil([] { return activeWindow() == kDialog; }));
    EXPECT_TRUE(processUntil([&] { return field->hasFocus(); }));
    closeOwnedWindow(kDialog);
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
}

TEST_F(DialogLayoutTest, AControlThatCannotBeMadeLeavesNoDialog) {
    ASSERT_TRUE(start());
    const DialogControl twice[] = {
        {kLabel, Label, {15, 33, 225, 25}, u"tMenuNEW"},
        {kLabel, Button, {515, 245, 100, 25}, u"tMenuQUIT"},
    };
    EXPECT_FALSE(buildDialog(*state, {kDialog, u"tMenuEDIT", {725, 275}, twice, {}}));
    EXPECT_FALSE(windowExists(kDialog));
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    // The number is free again.
    EXPECT_TRUE(buildDialog(*state, kLayout));
    destroyWindow(kDialog);
}

}  // namespace
}  // namespace pivora::test
