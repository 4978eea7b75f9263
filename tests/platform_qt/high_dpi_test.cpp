// At 144 dots per inch (QT_SCALE_FACTOR=1.5) positions and sizes stay in
// logical pixels and become 1.5 times as many physical ones, toolbar
// pictures too: 32 x 32 logical pixels are 48 x 48 physical ones, drawn from
// a button's drawing or, without one, its picture stretched.
#include <QAction>
#include <QLabel>
#include <QToolBar>

#include <gtest/gtest.h>

#include "desktop_test_support.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora {
namespace {

constexpr WindowId kWindow{40};
constexpr ControlId kLabel{1};
constexpr ControlId kCanvas{3};
constexpr ControlId kSlider{4};
constexpr CommandId kNewCommand{0};
constexpr CommandId kBuildCommand{1};
constexpr CommandId kQuitCommand{3};

// A square of cyan, filling its 32 x 32 box.
constexpr char kCyanDrawing[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">"
    "<rect width=\"32\" height=\"32\" fill=\"#00ffff\"/></svg>";

TEST(HighDpi, LogicalLayoutAndToolbarPicturesScaleTogether) {
    WindowDescription description;
    description.window = kWindow;
    description.title = u"high dpi";
    description.clientSize = {1280, 720};
    ASSERT_TRUE(createWindow(description));
    ASSERT_DOUBLE_EQ(pixelRatio(kWindow), 1.5);

    ASSERT_TRUE(createToolbar(kWindow, 32));
    Picture picture = allocatePicture(32, 32, 32);  // opaque magenta
    for (std::size_t i = 0; i < picture.byteCount(); i += 4)
        picture.pixels[i] = 255, picture.pixels[i + 1] = 0, picture.pixels[i + 2] = 255, picture.pixels[i + 3] = 255;
    addToolbarButton(kWindow, kNewCommand, picture, u"New");
    addToolbarButton(kWindow, kBuildCommand, picture, u"Build");
    addToolbarButton(kWindow, kQuitCommand, picture, u"Quit");
    const std::span<const std::uint8_t> drawing(reinterpret_cast<const std::uint8_t*>(kCyanDrawing), sizeof kCyanDrawing - 1);
    setToolbarButtonDrawing(kWindow, kBuildCommand, drawing);
    const char unreadable[] = "not a drawing";
    setToolbarButtonDrawing(kWindow, kQuitCommand,
                            std::span(reinterpret_cast<const std::uint8_t*>(unreadable), sizeof unreadable - 1));
    ASSERT_TRUE(createLabel(kWindow, kLabel, {255, 43, 200, 25}, u"Comment:"));
    ASSERT_TRUE(createCanvas(kWindow, kCanvas, {255, 70, 1020, 573}));
    showWindow(kWindow, ShowMode::Normal);
    test::processPending();

    EXPECT_EQ(test::paintedPixelsOfColour(test::toolbarButtonWidget(kWindow, kNewCommand), 0xFF00FFu), 48 * 48);
    EXPECT_EQ(test::paintedPixelsOfColour(test::toolbarButtonWidget(kWindow, kBuildCommand), 0x00FFFFu), 48 * 48);
    EXPECT_EQ(test::paintedPixelsOfColour(test::toolbarButtonWidget(kWindow, kBuildCommand), 0xFF00FFu), 0);
    EXPECT_EQ(test::paintedPixelsOfColour(test::toolbarButtonWidget(kWindow, kQuitCommand), 0xFF00FFu), 48 * 48);

    EXPECT_EQ(controlRect(kWindow, kLabel), (Rect{255, 43, 200, 25}));
    EXPECT_EQ(canvasPictureSize(kWindow, kCanvas), (Size{1530, 860}));  // 573 * 1.5 = 859.5, rounded
    EXPECT_EQ(physicalToLogical(kWindow, 300), 200);
    EXPECT_EQ(physicalToLogical(kWindow, 301), 201);  // 200.67 rounds up

    // The label's text measured in physical pixels is 1.5 times its logical width.
    auto* label = qobject_cast<QLabel*>(qt::findControl(kWindow, kLabel));
    const double logicalWidth = QFontMetricsF(label->font()).horizontalAdvance(QStringLiteral("Comment:"));
    EXPECT_NEAR(textWidthPhysical(kWindow, kLabel), logicalWidth * 1.5, 1.0);
    destroyWindow(kWindow);
}

// Ten steps over 200 logical pixels, 300 physical ones: a step of 20.6
// logical pixels rounded, 1.5 times, would give marks 30 to 32 pixels apart
// and one or two wide.
TEST(HighDpi, SliderMarksItsStepsTheSamePhysicalPixelsApart) {
    WindowDescription description;
    description.window = kWindow;
    description.title = u"slider";
    description.clientSize = {400, 200};
    ASSERT_TRUE(createWindow(description));
    ASSERT_TRUE(createSlider(kWindow, kSlider, {10, 40, 200, 25}, 1, 10, 10));
    showWindow(kWindow, ShowMode::Normal);
    test::processPending();
    auto* slider = qt::findControl(kWindow, kSlider);
    const auto marks = test::paintedTickMarks(slider, slider->devicePixelRatioF());
    EXPECT_EQ(marks, test::evenMarksLike(marks, 10));
    destroyWindow(kWindow);
}

}  // namespace
}  // namespace pivora
