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

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Waits for a condition, checking every 50 ms, for at most `limit` checks.
template <typename F>
bool eventually(F condition, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

struct Output {
    int exitCode = -1;
    QString text;
};

Output run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Output out;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return out;
    }
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    out.text = QString::fromLocal8Bit(p.readAllStandardOutput());
    return out;
}

struct ScreenCase {
    const char* name;
    int width, height;
    const char* scale;  // QT_SCALE_FACTOR
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ScaledScreen : public testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override {
        const ScreenCase& c = GetParam();
        work = fs::temp_directory_path() /
               ("pivora-scaled-" + std::string(c.name) + "-" + std::to_string(QCoreApplication::applicationPid()));
        fs::remove_all(work);
        for (const char* folder : {"home", "elsewhere", "runtime", "program"}) fs::create_directories(work / folder);
        fs::permissions(work / "runtime", fs::perms::owner_all, fs::perm_options::replace);

        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(c.width).arg(c.height),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(xvfb.waitForStarted()) << "Xvfb did not start (Debian package xvfb)";
        QByteArray number;
        ASSERT_TRUE(eventually([&] {
            xvfb.waitForReadyRead(50);
            number += xvfb.readAllStandardOutput();
            return number.endsWith('\n');
        })) << "Xvfb did not tell its display number";
        const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), QString::fromStdString((work / "home").string()));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((work / "home" / ".config").string()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((work / "runtime").string()));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                 "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING"})
            env.remove(QString::fromLatin1(name));

        windowManager.setProcessEnvironment(env);
        windowManager.start(QStringLiteral("openbox"), {});
        ASSERT_TRUE(windowManager.waitForStarted());
        ASSERT_TRUE(eventually([&] { return run(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")}, env).exitCode == 0; }))
            << "openbox did not start";

        qputenv("DISPLAY", display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((work / "runtime").string()));
        static int argc = 1;
        static char name[] = "pivora_scaled_screen_tests";
        static char* argv[] = {name, nullptr};
        gui = std::make_unique<QGuiApplication>(argc, argv);

        const fs::path bin = qEnvironmentVariable("PIVORA_PROGRAM_DIR").toStdString();
        fs::copy_file(bin / "pivora-builder", work / "program" / "pivora-builder");
        if (fs::exists(bin / "Pivora Builder.languages"))
            fs::copy(bin / "Pivora Builder.languages", work / "program" / "Pivora Builder.languages",
                     fs::copy_options::recursive);
        artifacts = qEnvironmentVariable("PIVORA_ARTIFACT_DIR").toStdString();
        fs::create_directories(artifacts);
    }

    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        gui.reset();
        windowManager.terminate();
        windowManager.waitForFinished(5000);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }

    // The window's frame on the screen: its client area from xwininfo, grown
    // by the frame extents the window manager set; none before it set them.
    std::optional<QRect> frameOf(const QString& window) {
        const Output info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, env);
        const Output extents = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}, env);
        const auto field = [&](const char* label) {
            const QRegularExpressionMatch m =
                QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(info.text);
            return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
        };
        const auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y"), w = field("Width"),
                   h = field("Height");
        const QRegularExpressionMatch e =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents.text);
        if (!x || !y || !w || !h || !e.hasMatch()) return std::nullopt;
        const int left = e.captured(1).toInt(), right = e.captured(2).toInt(), top = e.captured(3).toInt(),
                  bottom = e.captured(4).toInt();
        return QRect(*x - left, *y - top, *w + left + right, *h + top + bottom);
    }

    fs::path work, artifacts;
    QProcessEnvironment env;
    QProcess xvfb, windowManager, program;
    std::unique_ptr<QGuiApplication> gui;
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

    const Output found = run(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QStringLiteral("^Pivora Builder v1\\.0 \\(x86\\) - Kestravo$")},
                             env);
    ASSERT_EQ(found.exitCode, 0) << "the main window did not appear";
    const QString window = found.text.trimmed().split(QLatin1Char('\n')).first();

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
