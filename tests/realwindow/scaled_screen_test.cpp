// Pivora Builder on screens of several sizes and scale factors, each a
// virtual X screen with a small window manager: the main window, maximized
// as it starts, lies wholly on the screen, its frame included, and a
// screenshot of each is kept for a look at the toolbar's pictures and the
// status bar.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include "virtual_screen.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace pivora::realwindow;

struct ScreenCase {
    const char* name;
    int width, height;
    const char* scale;  // QT_SCALE_FACTOR
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ScaledScreen : public testing::TestWithParam<ScreenCase>, protected VirtualScreen {
protected:
    void SetUp() override {
        const ScreenCase& c = GetParam();
        ASSERT_NO_FATAL_FAILURE(start("scaled-" + std::string(c.name), c.width, c.height));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    }
    void TearDown() override { stop(); }

    // The window's frame on the screen: its client area from xwininfo, grown
    // by the frame extents the window manager set; none before it set them.
    std::optional<QRect> frameOf(const QString& window) {
        const Result info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, env);
        const Result extents = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}, env);
        const auto field = [&](const char* label) {
            const QRegularExpressionMatch m =
                QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(info.output);
            return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
        };
        const auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y"), w = field("Width"),
                   h = field("Height");
        const QRegularExpressionMatch e =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents.output);
        if (!x || !y || !w || !h || !e.hasMatch()) return std::nullopt;
        const int left = e.captured(1).toInt(), right = e.captured(2).toInt(), top = e.captured(3).toInt(),
                  bottom = e.captured(4).toInt();
        return QRect(*x - left, *y - top, *w + left + right, *h + top + bottom);
    }
};

TEST_P(ScaledScreen, TheMaximizedMainWindowLiesWhollyOnTheScreen) {
    const ScreenCase& c = GetParam();
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/bin/xwininfo")) && QFileInfo::exists(QStringLiteral("/usr/bin/xprop")))
        << "no xwininfo or xprop (Debian package x11-utils); ./dev setup installs it";
    QProcessEnvironment programEnv = env;
    programEnv.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
    program.setProcessEnvironment(programEnv);
    program.setWorkingDirectory(QString::fromStdString((work / "elsewhere").string()));
    program.start(QString::fromStdString((work / "program" / "pivora-builder").string()), {});
    ASSERT_TRUE(program.waitForStarted());

    const Result found = run(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QStringLiteral("^Pivora Builder v1\\.0 \\(x86\\) - Kestravo$")},
                             env);
    ASSERT_EQ(found.exitCode, 0) << "the main window did not appear";
    const QString window = found.output.split(QLatin1Char('\n')).first();

    // Maximized, it settles once framed: the same frame twice, 200 ms apart.
    const QRect screen(0, 0, c.width, c.height);
    std::optional<QRect> frame, before;
    eventually([&] {
        before = frame;
        frame = frameOf(window);
        QThread::msleep(150);
        return frame && before == frame && frame->width() > c.width / 2;
    });
    ASSERT_TRUE(frame) << "the window manager gave the main window no frame";
    EXPECT_TRUE(screen.contains(*frame)) << c.name << ": the frame at " << frame->x() << ", " << frame->y() << ", "
                                         << frame->width() << " x " << frame->height() << " is not wholly on the "
                                         << c.width << " x " << c.height << " screen";

    // The whole window drawn, status bar at the bottom included.
    QThread::msleep(500);
    const QImage shot = gui->primaryScreen()->grabWindow(0).toImage();
    shot.save(QString::fromStdString((artifacts / ("scaled-screen-" + std::string(c.name) + ".png")).string()), "PNG");
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScaledScreen,
    testing::Values(ScreenCase{"full_hd_at_100", 1920, 1080, "1"}, ScreenCase{"full_hd_at_150", 1920, 1080, "1.5"},
                    ScreenCase{"full_hd_at_200", 1920, 1080, "2"}, ScreenCase{"small_laptop_at_100", 1366, 768, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
