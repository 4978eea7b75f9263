// Pivora Builder started the way a user starts it, on a virtual X screen with
// a small window manager: from another working folder, with a private home.
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "virtual_screen.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <cmath>
#include <fstream>

#include "tests/codecs/source_fixtures.h"
#include "tests/support/picture_files.h"

namespace {

namespace fs = std::filesystem;
using namespace pivora::realwindow;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
const QString kTitle = QStringLiteral("Pivora Builder v1.0 (x86) - Kestravo");

// The texts of a language file: its "key = value" lines (UTF-8 after a byte
// order mark; the text starts after the blanks that follow "="), its section
// heads and comments aside.
QHash<QString, QString> languageTexts(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    QHash<QString, QString> texts;
    if (!file.open(QIODevice::ReadOnly)) return texts;
    QString content = QString::fromUtf8(file.readAll());
    if (content.startsWith(QChar(0xFEFF))) content.remove(0, 1);
    for (QString line : content.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString head = line.trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || head.startsWith(QLatin1Char(';')) || head.startsWith(QLatin1Char('['))) continue;
        QString text = line.mid(equals + 1);
        while (text.startsWith(QLatin1Char(' ')) || text.startsWith(QLatin1Char('\t'))) text.remove(0, 1);
        texts.insert(line.left(equals).trimmed(), text);
    }
    return texts;
}

// The rest of each line that starts with this word.
QStringList linesOf(const QStringList& said, const QString& word) {
    QStringList rests;
    for (const QString& line : said)
        if (line.startsWith(word + QLatin1Char(' '))) rests << line.mid(word.size() + 1);
    return rests;
}

// The first step of the first quantization table of a JPEG stream, -1 when
// there is none: after the marker FF DB come its length (2 bytes) and its
// precision and number (1 byte, 0 for 8-bit table 0), then the table.
int firstQuantizationStep(const QByteArray& stream) {
    const qsizetype at = stream.indexOf(QByteArrayLiteral("\xFF\xDB"));
    if (at < 0 || at + 5 >= stream.size() || stream[at + 4] != 0) return -1;
    return static_cast<unsigned char>(stream[at + 5]);
}

class RealWindow : public testing::Test, protected VirtualScreen {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start("realwindow", kScreenWidth, kScreenHeight)); }
    void TearDown() override { stop(); }

    Result xdotool(const QStringList& arguments, int msecs = 30000) {
        return run(QStringLiteral("xdotool"), arguments, env, msecs);
    }

    // A screenshot of the whole screen once something other than one colour
    // shows in the given area (or when `limit` checks 50 ms apart found none).
    QImage screenshotShowing(const QRect& area, int limit = 400) {
        QImage shot;
        eventually([&] {
            shot = gui->primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            QSet<QRgb> colours;
            for (int y = area.top(); y <= area.bottom() && y < shot.height(); y += 2)
                for (int x = area.left(); x <= area.right() && x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
            return colours.size() > 8;
        }, limit);
        return shot;
    }

    void save(const QImage& image, const char* name) {
        image.save(QString::fromStdString((artifacts / name).string()), "PNG");
    }

    // Runs the accessibility driver (atspi_driver.py, or the script given) with these arguments
    // after the program's, inside a private D-Bus session, saving the
    // screenshots it asks for and calling `paused` with the name of each
    // pause, until it ends; `said` gets its lines and `log` them with its
    // errors. It must end with "ok".
    void drive(const QStringList& arguments, QStringList& said, std::string& log,
               const std::function<void(const QString&)>& paused = {}, QString driverScript = {}) {
        // Debian's interpreter, whose packages hold pyatspi; a version manager's
        // python3 earlier in PATH would not see them.
        const QString python = QStringLiteral("/usr/bin/python3");
        ASSERT_TRUE(QFileInfo(python).isExecutable()) << "no /usr/bin/python3 (Debian package python3); ./dev setup installs it";
        const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        ASSERT_FALSE(session.isEmpty()) << "no dbus-run-session (Debian package dbus-daemon); ./dev setup installs it";
        if (driverScript.isEmpty()) driverScript = qEnvironmentVariable("PIVORA_ATSPI_DRIVER");
        ASSERT_TRUE(QFileInfo::exists(driverScript)) << "no accessibility driver at '" << driverScript.toStdString() << "'";

        QProcessEnvironment driverEnv = env;
        driverEnv.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));  // the program starts in English
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "PYTHONHOME", "PYTHONPATH"})
            driverEnv.remove(QString::fromLatin1(name));

        QProcess driver;
        driver.setProcessEnvironment(driverEnv);
        // Its own process group, so that the driver, the buses and the program
        // can be ended together should the driver not finish.
        driver.setChildProcessModifier([] { ::setpgid(0, 0); });
        driver.start(session, QStringList{QStringLiteral("--"), python, driverScript,
                                          QStringLiteral("--program"), QString::fromStdString((work / "program" / "pivora-builder").string()),
                                          QStringLiteral("--workdir"), QString::fromStdString((work / "elsewhere").string()),
                                          QStringLiteral("--main-window"), kTitle} + arguments);
        ASSERT_TRUE(driver.waitForStarted());

        const QDeadlineTimer deadline(270000);
        const auto take = [&] {
            while (driver.canReadLine()) {
                const QString line = QString::fromUtf8(driver.readLine()).chopped(1);
                said << line;
                const QString rest = line.section(QLatin1Char(' '), 1);
                if (line.startsWith(QLatin1String("screenshot "))) {
                    // Message boxes, the About box and the progress window are
                    // drawn in the middle of the screen, their texts and buttons
                    // wider than the middle 200 pixels; the progress window may
                    // close at any moment, so it is not waited for.
                    const bool middle = rest == QLatin1String("refusal") || rest == QLatin1String("about") ||
                                        rest == QLatin1String("building") || rest == QLatin1String("build-finished");
                    const QRect drawn = middle ? QRect(kScreenWidth / 2 - 300, kScreenHeight / 2 - 60, 600, 120)
                                               : QRect(0, 0, 600, 120);
                    save(screenshotShowing(drawn, rest == QLatin1String("building") ? 0 : 400),
                         QStringLiteral("realwindow-atspi-%1.png").arg(rest).toUtf8().constData());
                    driver.write("\n");
                    driver.waitForBytesWritten(5000);
                } else if (line.startsWith(QLatin1String("pause "))) {
                    if (paused) paused(rest);
                    driver.write("\n");
                    driver.waitForBytesWritten(5000);
                }
            }
        };
        while (driver.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            driver.waitForReadyRead(1000);
            take();
        }
        const bool finished = driver.state() == QProcess::NotRunning;
        if (!finished) {
            ::kill(-static_cast<pid_t>(driver.processId()), SIGKILL);
            driver.waitForFinished(10000);
        }
        take();
        log = (said.join(QLatin1Char('\n')) + QStringLiteral("\n--- its errors:\n") +
               QString::fromUtf8(driver.readAllStandardError()).right(4000)).toStdString();

        ASSERT_TRUE(finished) << "the accessibility driver did not finish within 270 s; it said:\n" << log;
        ASSERT_TRUE(driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0) << log;
        ASSERT_EQ(said.value(said.size() - 1), QStringLiteral("ok")) << log;
    }
};

TEST_F(RealWindow, StartsMaximizedWithItsMenusAndToolbarAndQuitsThroughTheCloseBox) {
    // Real fonts are there: missing ones would draw boxes without a word.
    const Result arial = run(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{file}"), QStringLiteral("Arial")}, env);
    ASSERT_EQ(arial.exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(arial.output)) << arial.output.toStdString();
    const QFontInfo labelFont(QGuiApplication::font());
    EXPECT_FALSE(labelFont.family().isEmpty());
    EXPECT_TRUE(QFontDatabase::families().contains(labelFont.family())) << labelFont.family().toStdString();

    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString((work / "elsewhere").string()));
    program.start(QString::fromStdString((work / "program" / "pivora-builder").string()), {});
    ASSERT_TRUE(program.waitForStarted());

    const Result found = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), QStringLiteral("^Pivora Builder v1\\.0 \\(x86\\) - Kestravo$")});
    ASSERT_EQ(found.exitCode, 0) << "the main window did not appear";
    const QString window = found.output.split(QLatin1Char('\n')).first();

    // Maximized: about as large as the screen (the title bar and frame aside).
    EXPECT_TRUE(eventually([&] {
        const Result g = xdotool({QStringLiteral("getwindowgeometry"), window});
        const int at = g.output.indexOf(QStringLiteral("Geometry: "));
        if (at < 0) return false;
        const QStringList size = g.output.mid(at + 10).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('x'));
        return size.size() == 2 && size[0].toInt() >= kScreenWidth - 20 && size[1].toInt() >= kScreenHeight - 80;
    })) << "the main window is not maximized";

    // The menu bar and toolbar are drawn at the top left.
    const QImage shot = screenshotShowing(QRect(0, 0, 600, 120));
    save(shot, "realwindow-main.png");
    EXPECT_EQ(shot.width(), kScreenWidth);

    // The close box (Alt+F4 through the window manager) asks the quit question.
    // A loaded X server may lose a key sent by xdotool, so each key is sent
    // again, within a bound, until what it asks for has happened: Alt+F4
    // until the question shows, Return (Yes is the default) while it does.
    const auto quitQuestion = [&] {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Pivora Builder$")});
    };
    Result question;
    const QDeadlineTimer questionDeadline(90000);
    do {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
        eventually([&] { return (question = quitQuestion()).exitCode == 0; }, 100);
    } while (question.exitCode != 0 && !questionDeadline.hasExpired());
    ASSERT_EQ(question.exitCode, 0) << "no quit question";
    save(screenshotShowing(QRect(kScreenWidth / 2 - 100, kScreenHeight / 2 - 40, 200, 80)), "realwindow-quit-question.png");
    const QString box = question.output.split(QLatin1Char('\n')).first();
    const QDeadlineTimer yesDeadline(90000);
    bool ended = false;
    do {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box});
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
        ended = program.waitForFinished(5000);
    } while (!ended && quitQuestion().exitCode == 0 && !yesDeadline.hasExpired());

    ASSERT_TRUE(ended || program.waitForFinished(30000)) << "the program did not end after Yes";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(fs::exists(work / "home" / ".config" / "Kestravo" / "Pivora Builder" / "Pivora Builder.prefs"));
}

// The program as a screen reader's tools see it: a driver on the
// accessibility bus finds the menu entries, buttons and fields by the texts
// the user sees, presses them and reads the slot list's cells; only the file
// dialogs get real key events. It then builds the pack, and builds it again
// onto the same name without replacing it; the command line reads the file.
TEST_F(RealWindow, MakesAPackOfSixteenPicturesThroughTheAccessibilityBus) {
    // Sixteen pictures of the pack's size, each its own colour, typed in an
    // order that is not their names' order, with one of the wrong size sixth.
    fs::create_directories(work / "pictures");
    const auto picturePath = [&](const QString& name) {
        return QString::fromStdString((work / "pictures").string()) + QLatin1Char('/') + name;
    };
    QStringList typed, expected;
    for (int i = 0; i < 16; ++i) {
        const int n = i * 7 % 16 + 1;
        const QString name = QStringLiteral("harbour-%1.png").arg(n, 2, 10, QLatin1Char('0'));
        QImage picture(3840, 2160, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(n * 22, 150, 230));
        ASSERT_TRUE(picture.save(picturePath(name), "PNG", 80));  // 80: light, quick compression
        typed << picturePath(name);
        expected << name;
        if (i == 4) {
            QImage small(1920, 1080, QImage::Format_RGB32);
            small.fill(Qt::darkRed);
            ASSERT_TRUE(small.save(picturePath(QStringLiteral("half-size.png")), "PNG", 80));
            typed << picturePath(QStringLiteral("half-size.png"));
        }
    }

    const QString title = QStringLiteral("Harbour lights at dusk");
    const fs::path packFile = work / "harbour.tovi";
    const QString packPath = QString::fromStdString(packFile.string());
    QByteArray built;
    fs::file_time_type builtAt;
    const auto paused = [&](const QString& name) {
        if (name != QLatin1String("built")) return;
        QFile file(packPath);
        if (file.open(QIODevice::ReadOnly)) built = file.readAll();
        std::error_code ignored;
        builtAt = fs::last_write_time(packFile, ignored);
    };
    QStringList said;
    std::string log;
    ASSERT_NO_FATAL_FAILURE(drive(QStringList{QStringLiteral("--scenario"), QStringLiteral("pack"), QStringLiteral("--title"),
                                              title, QStringLiteral("--pack-file"),
                                              QString::fromStdString((work / "harbour").string()),
                                              QStringLiteral("--pictures")} + typed,
                                  said, log, paused));
    const QStringList statusFields = linesOf(said, QStringLiteral("status"));
    const QStringList refusals = linesOf(said, QStringLiteral("refusal"));
    const QStringList slotNames = linesOf(said, QStringLiteral("slot"));
    EXPECT_TRUE(statusFields.contains(QStringLiteral("Title: ") + title)) << log;
    // One refusal, for the sixth file, while five slots were filled; the
    // seventh file then went into the sixth slot.
    ASSERT_EQ(refusals.size(), 1) << log;
    EXPECT_EQ(refusals[0].section(QLatin1Char(' '), 0, 0), QStringLiteral("5")) << log;
    EXPECT_TRUE(refusals[0].contains(QStringLiteral("3840 × 2160"))) << log;
    EXPECT_EQ(slotNames, expected) << log;
    EXPECT_TRUE(said.contains(QStringLiteral("ended 0"))) << log;
    EXPECT_TRUE(fs::exists(artifacts / "realwindow-atspi-sixteen-pictures.png"));

    // Both builds proposed the title as the name; the first ended with its
    // message and made the file under the typed name with ".tovi" added.
    const QHash<QString, QString> english = languageTexts(work / "program" / "Pivora Builder.languages" / "en_GB.language");
    const auto en = [&](const char* key) { return english.value(QString::fromLatin1(key)); };
    ASSERT_FALSE(en("tReqFINISHED").isEmpty()) << "no English texts";
    EXPECT_EQ(linesOf(said, QStringLiteral("proposed")), (QStringList{title, title})) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("finished")), QStringList{en("tReqFINISHED")}) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("finished-button")), QStringList{en("tGenOK")}) << log;
    const QStringList building = linesOf(said, QStringLiteral("building"));
    if (!building.isEmpty()) {  // caught while the worker built
        EXPECT_EQ(building, QStringList{en("tBuildTITLE")}) << log;
        // The window may close while it is read; what was read before is right.
        const QStringList buttons = linesOf(said, QStringLiteral("building-button"));
        if (said.contains(QStringLiteral("building-closed")))
            EXPECT_TRUE(buttons.isEmpty() || buttons == QStringList{en("tGenCANCEL")}) << log;
        else
            EXPECT_EQ(buttons, QStringList{en("tGenCANCEL")}) << log;
    }
    EXPECT_FALSE(fs::exists(work / "harbour"));
    ASSERT_FALSE(built.isEmpty()) << "no pack file " << packFile << " after the first build\n" << log;

    // The command line finds it complete, with the title typed, the file
    // names as comments and quality step 7 (libjpeg's 70, whose tables start
    // with the step 16 × 0.6 = 10; the steps 6 and 8 would give 13 and 6).
    const Result inspected = run(QString::fromStdString((fs::path(qEnvironmentVariable("PIVORA_PROGRAM_DIR").toStdString()) /
                                                         "pivora").string()),
                                 {QStringLiteral("inspect"), packPath, QStringLiteral("--json")}, env);
    ASSERT_EQ(inspected.exitCode, 0) << inspected.output.toStdString();
    const QJsonObject inspection = QJsonDocument::fromJson(inspected.output.toUtf8()).object();
    EXPECT_TRUE(inspection.value(QStringLiteral("complete")).toBool()) << inspected.output.toStdString();
    EXPECT_EQ(inspection.value(QStringLiteral("title")).toString(), title);
    QStringList comments;
    for (const QJsonValue& slot : inspection.value(QStringLiteral("slots")).toArray()) {
        comments << slot[QStringLiteral("comment")].toString();
        for (const char* size : {"small", "large"}) {
            const QJsonValue stream = slot[QLatin1String(size)];
            const QByteArray bytes = built.mid(stream[QStringLiteral("offset")].toInteger(),
                                               stream[QStringLiteral("length")].toInteger());
            EXPECT_EQ(firstQuantizationStep(bytes), 10) << size << " stream of slot " << comments.size();
        }
    }
    EXPECT_EQ(comments, expected);

    // The second build asked before replacing it, and No left it as it was.
    EXPECT_EQ(linesOf(said, QStringLiteral("exists")), QStringList{en("tReqFILEEXISTS")}) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("exists-button")), (QStringList{QStringLiteral("Yes"), QStringLiteral("No")})) << log;
    QFile after(packPath);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == built) << "the pack file changed after No";
    EXPECT_TRUE(fs::last_write_time(packFile) == builtAt) << "the pack file was written again after No";
    EXPECT_TRUE(fs::exists(artifacts / "realwindow-atspi-build-finished.png"));
}

// Pictures as cameras, phones and the web give them, each refused by Add
// and fitted from the refusal's second button: the frame of the first moved
// by arrow keys, the others left where they start. The pack built from them
// holds each picture as PIL makes it from the same frame with the same
// filter (Lanczos-3), after two JPEG encodings, to within a mean difference
// of 3 levels a sample; the first, held against the frame it started from,
// is far off, so the keys did move what the pack shows.
TEST_F(RealWindow, FitsPicturesOfOtherSizesAndFormatsThroughTheRefusal) {
    using pivora::testing::Bytes;
    // A smooth pattern the upright picture shows, that JPEG keeps well and a
    // frame moved by a few steps changes everywhere.
    const auto pattern = [](int x, int y, int c) {
        constexpr double kPi = 3.14159265358979;
        const double v = c == 0   ? 128 + 90 * std::sin(2 * kPi * x / 360)
                         : c == 1 ? 128 + 90 * std::sin(2 * kPi * y / 280)
                                  : 128 + 60 * std::sin(2 * kPi * (x + y) / 500);
        return static_cast<std::uint8_t>(std::lround(v));
    };
    const auto upright = [&](int w, int h) {
        Bytes rgb(std::size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) rgb[(std::size_t(y) * w + x) * 3 + c] = pattern(x, y, c);
        return rgb;
    };
    fs::create_directories(work / "pictures");
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        ASSERT_FALSE(bytes.empty()) << name;
        std::ofstream(work / "pictures" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    struct Fitted {
        std::string name;
        int width, height;  // upright
    };
    const Fitted fitted[] = {{"camera.jpg", 4000, 3000}, {"portrait.jpg", 1800, 2400}, {"web.webp", 3000, 2000},
                             {"scan.tiff", 2600, 1800}, {"phone.heic", 2000, 1500}};
    write("camera.jpg", pivora::testing::writeJpeg(4000, 3000, 3, upright(4000, 3000), 95));
    {
        // Stored lying on its side, 2400 x 1800; orientation 6 turns it a
        // quarter clockwise: the shown (x, y) is the stored (y, 1799 - x).
        Bytes stored(std::size_t(2400) * 1800 * 3);
        for (int sy = 0; sy < 1800; ++sy)
            for (int sx = 0; sx < 2400; ++sx)
                for (int c = 0; c < 3; ++c) stored[(std::size_t(sy) * 2400 + sx) * 3 + c] = pattern(1799 - sy, sx, c);
        write("portrait.jpg", pivora::testing::withExifOrientation(
                                  pivora::testing::writeJpeg(2400, 1800, 3, stored, 95), 6, false));
    }
    write("web.webp", pivora::testing::losslessWebp(3000, 2000, upright(3000, 2000), false));
    {
        pivora::testing::TiffFixture tiff;
        tiff.width = 2600;
        tiff.height = 1800;
        tiff.bits = 16;
        tiff.compression = 8;
        for (std::uint8_t v : upright(2600, 1800)) tiff.samples.push_back(std::uint16_t(v * 257));
        write("scan.tiff", pivora::testing::writeTiff(tiff));
    }
    write("phone.heic", pivora::testing::heicPicture(2000, 1500, upright(2000, 1500)));

    const auto picturePath = [&](const std::string& name) { return QString::fromStdString((work / "pictures" / name).string()); };
    QStringList typed, expectedNames;
    for (const Fitted& f : fitted) {
        typed << picturePath(f.name);
        expectedNames << QString::fromStdString(f.name);
    }
    for (int i = 0; i < 11; ++i) {
        const QString name = QStringLiteral("exact-%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        QImage picture(3840, 2160, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 30, 150, 230));
        ASSERT_TRUE(picture.save(picturePath(name.toStdString()), "PNG", 80));
        typed << picturePath(name.toStdString());
        expectedNames << name;
    }

    const fs::path packFile = work / "fitted.tovi";
    QStringList said;
    std::string log;
    ASSERT_NO_FATAL_FAILURE(drive(QStringList{QStringLiteral("--scenario"), QStringLiteral("fit"), QStringLiteral("--title"),
                                              QStringLiteral("Pictures as they come"), QStringLiteral("--pack-file"),
                                              QString::fromStdString(packFile.string()), QStringLiteral("--fit-keys"),
                                              QStringLiteral("Up+Up+Up"), QStringLiteral("--pictures")} + typed,
                                  said, log));
    EXPECT_EQ(linesOf(said, QStringLiteral("offered")).size(), 5) << log;
    EXPECT_TRUE(linesOf(said, QStringLiteral("refusal")).isEmpty()) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("slot")), expectedNames) << log;
    EXPECT_TRUE(said.contains(QStringLiteral("ended 0"))) << log;

    // The frames: the largest centred 16:9 frame, the first moved up by
    // three steps of 1 % of its width.
    const QStringList frames = linesOf(said, QStringLiteral("fit-frame"));
    ASSERT_EQ(frames.size(), 5) << log;
    const QRegularExpression frameText(QStringLiteral("^x ([0-9.]+), y ([0-9.]+), ([0-9.]+) × ([0-9.]+)$"));
    struct Frame {
        double x, y, width, height;
    };
    std::vector<Frame> chosen;
    for (int i = 0; i < 5; ++i) {
        const Fitted& f = fitted[i];
        const double w = std::min(double(f.width), f.height * 16.0 / 9), h = w * 9 / 16;
        Frame expected{(f.width - w) / 2, (f.height - h) / 2 - (i == 0 ? 3 * w / 100 : 0), w, h};
        ASSERT_EQ(frames[i].section(QLatin1Char('\t'), 0, 0), QString::fromStdString(f.name)) << log;
        const QRegularExpressionMatch m = frameText.match(frames[i].section(QLatin1Char('\t'), 1));
        ASSERT_TRUE(m.hasMatch()) << frames[i].toStdString();
        const Frame shown{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                          m.captured(4).toDouble()};
        EXPECT_NEAR(shown.x, expected.x, 0.01) << f.name;
        EXPECT_NEAR(shown.y, expected.y, 0.01) << f.name;
        EXPECT_NEAR(shown.width, expected.width, 0.01) << f.name;
        EXPECT_NEAR(shown.height, expected.height, 0.01) << f.name;
        chosen.push_back(expected);
    }

    // The pack's full-size streams against PIL's fits of the same frames.
    const fs::path programDir = qEnvironmentVariable("PIVORA_PROGRAM_DIR").toStdString();
    const Result inspected = run(QString::fromStdString((programDir / "pivora").string()),
                                 {QStringLiteral("inspect"), QString::fromStdString(packFile.string()), QStringLiteral("--json")},
                                 env);
    ASSERT_EQ(inspected.exitCode, 0) << inspected.output.toStdString() << log;
    const QJsonArray slots =
        QJsonDocument::fromJson(inspected.output.toUtf8()).object().value(QStringLiteral("slots")).toArray();
    ASSERT_EQ(slots.size(), 16);
    QFile packData(QString::fromStdString(packFile.string()));
    ASSERT_TRUE(packData.open(QIODevice::ReadOnly));
    const QByteArray pack = packData.readAll();
    const fs::path script = fs::path(qEnvironmentVariable("PIVORA_ATSPI_DRIVER").toStdString()).parent_path().parent_path() /
                            "imaging" / "fit_reference.py";
    const auto reference = [&](const Fitted& f, const Frame& frame) {
        const fs::path in = work / "source.rgb", out = work / "reference.rgb";
        const Bytes rgb = upright(f.width, f.height);
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
        QStringList arguments{QString::fromStdString(script.string()), QString::fromStdString(in.string()),
                              QString::number(f.width), QString::number(f.height)};
        for (double v : {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height})
            arguments << QString::number(v, 'f', 6);
        arguments << QStringLiteral("3840") << QStringLiteral("2160") << QString::fromStdString(out.string());
        const Result made = run(QStringLiteral("/usr/bin/python3"), arguments, env, 120000);
        QFile file(QString::fromStdString(out.string()));
        return made.exitCode == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto meanDifference = [](const QImage& image, const QByteArray& rgb) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            const auto* ref = reinterpret_cast<const unsigned char*>(rgb.constData()) + std::size_t(y) * image.width() * 3;
            for (int x = 0; x < image.width(); ++x)
                sum += std::abs(qRed(row[x]) - ref[3 * x]) + std::abs(qGreen(row[x]) - ref[3 * x + 1]) +
                       std::abs(qBlue(row[x]) - ref[3 * x + 2]);
        }
        return sum / (3.0 * image.width() * image.height());
    };
    for (int i = 0; i < 5; ++i) {
        const QJsonValue large = slots[i][QStringLiteral("large")];
        const QImage shown = QImage::fromData(pack.mid(large[QStringLiteral("offset")].toInteger(),
                                                       large[QStringLiteral("length")].toInteger()))
                                 .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), QSize(3840, 2160)) << fitted[i].name;
        const QByteArray expected = reference(fitted[i], chosen[i]);
        ASSERT_EQ(expected.size(), 3840 * 2160 * 3) << "PIL gave no reference for " << fitted[i].name;
        EXPECT_LE(meanDifference(shown, expected), 3.0) << fitted[i].name;
        if (i == 0) {
            const Frame start{0, 375, 4000, 2250};
            EXPECT_GT(meanDifference(shown, reference(fitted[0], start)), 10.0) << "the keys left the frame where it was";
        }
    }
}

// The user's work kept across sittings: a pack assembled, commented and
// rearranged (by the keyboard and by a drag), saved as a project, and the
// program quit; started again, the project opens from File > Recent files
// and builds; the built pack opens, one comment changes, and it builds again
// with every stream taken over byte for byte; then undo and redo.
TEST_F(RealWindow, KeepsTheWorkAcrossSittingsAndRebuildsAnOpenedPackWithoutLoss) {
    fs::create_directories(work / "pictures");
    QStringList pictures, names;
    for (int n = 1; n <= 16; ++n) {
        const QString name = QStringLiteral("coast-%1.png").arg(n, 2, 10, QLatin1Char('0'));
        QImage picture(3840, 2160, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(n * 22, 150, 230));
        const QString path = QString::fromStdString((work / "pictures").string()) + QLatin1Char('/') + name;
        ASSERT_TRUE(picture.save(path, "PNG", 80));
        pictures << path;
        names << name;
    }
    const fs::path project = work / "coasts.json";
    const QString projectPath = QString::fromStdString(project.string());
    const QString firstPack = QString::fromStdString((work / "first").string());
    const QString secondPack = QString::fromStdString((work / "second").string());

    QStringList said;
    std::string log;
    ASSERT_NO_FATAL_FAILURE(drive(QStringList{QStringLiteral("--scenario"), QStringLiteral("keep"), QStringLiteral("--phase"),
                                              QStringLiteral("save"), QStringLiteral("--title"), QStringLiteral("Coasts"),
                                              QStringLiteral("--project-file"), projectPath, QStringLiteral("--pictures")} +
                                      pictures,
                                  said, log));
    ASSERT_TRUE(fs::exists(project)) << log;
    // Slot 3 went to slot 1, then slot 5 below slot 6.
    QStringList order = names;
    order.move(2, 0);
    order.move(4, 5);
    EXPECT_EQ(linesOf(said, QStringLiteral("names")).value(2), QStringLiteral("dragged ") + order.join(QLatin1Char('|')))
        << log;

    said.clear();
    ASSERT_NO_FATAL_FAILURE(drive({QStringLiteral("--scenario"), QStringLiteral("keep"), QStringLiteral("--phase"),
                                   QStringLiteral("reopen"), QStringLiteral("--project-file"), projectPath,
                                   QStringLiteral("--pack-file"), firstPack, QStringLiteral("--second-pack-file"), secondPack},
                                  said, log));
    const QStringList stages = linesOf(said, QStringLiteral("names"));
    EXPECT_EQ(stages.value(0), QStringLiteral("reopened ") + order.join(QLatin1Char('|'))) << log;
    QStringList fromPack;
    for (int i = 1; i <= 16; ++i) fromPack << QStringLiteral("slot %1 of first.tovi").arg(i);
    EXPECT_EQ(stages.value(1), QStringLiteral("pack-opened ") + fromPack.join(QLatin1Char('|'))) << log;
    QStringList swapped = fromPack;
    swapped.swapItemsAt(0, 1);
    EXPECT_EQ(stages.value(2), QStringLiteral("moved-down ") + swapped.join(QLatin1Char('|'))) << log;
    EXPECT_EQ(stages.value(3), QStringLiteral("move-undone ") + fromPack.join(QLatin1Char('|'))) << log;
    const QString fourth = order[3];
    EXPECT_EQ(linesOf(said, QStringLiteral("comment")),
              (QStringList{QStringLiteral("changed Four, fixed"), QStringLiteral("undone ") + fourth,
                           QStringLiteral("redone Four, fixed")}))
        << log;

    // Both packs as the command line reads them.
    const QString pivora = QString::fromStdString(
        (fs::path(qEnvironmentVariable("PIVORA_PROGRAM_DIR").toStdString()) / "pivora").string());
    const auto inspect = [&](const QString& file, QByteArray& bytes) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        bytes = f.readAll();
        const Result r = run(pivora, {QStringLiteral("inspect"), file, QStringLiteral("--json")}, env);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return QJsonDocument::fromJson(r.output.toUtf8()).object();
    };
    QByteArray firstBytes, secondBytes;
    const QJsonObject first = inspect(firstPack + QStringLiteral(".tovi"), firstBytes);
    // The saved project builds from a terminal to the bytes the window built.
    const QString fromTerminal = QString::fromStdString((work / "terminal.tovi").string());
    const Result built = run(pivora, {QStringLiteral("build"), QStringLiteral("--manifest"), projectPath,
                                      QStringLiteral("--output"), fromTerminal}, env, 120000);
    EXPECT_EQ(built.exitCode, 0) << built.output.toStdString();
    QFile terminal(fromTerminal);
    ASSERT_TRUE(terminal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(terminal.readAll() == firstBytes) << "the command line built other bytes from the saved project";
    const QJsonObject second = inspect(secondPack + QStringLiteral(".tovi"), secondBytes);
    ASSERT_TRUE(first.value(QStringLiteral("complete")).toBool()) << log;
    ASSERT_TRUE(second.value(QStringLiteral("complete")).toBool()) << log;
    const QJsonArray firstSlots = first.value(QStringLiteral("slots")).toArray();
    const QJsonArray secondSlots = second.value(QStringLiteral("slots")).toArray();
    ASSERT_EQ(firstSlots.size(), 16);
    ASSERT_EQ(secondSlots.size(), 16);
    QStringList comments = order;
    comments[0] = QStringLiteral("Three");
    comments[2] = QStringLiteral("Two");
    for (int i = 0; i < 16; ++i) {
        const QString comment = firstSlots[i][QStringLiteral("comment")].toString();
        EXPECT_EQ(comment, comments[i]) << i;
        EXPECT_EQ(secondSlots[i][QStringLiteral("comment")].toString(), i == 3 ? QStringLiteral("Four, fixed") : comment) << i;
        for (const char* size : {"small", "large"}) {
            const auto stream = [&](const QJsonArray& slots, const QByteArray& bytes) {
                const QJsonValue s = slots[i][QLatin1String(size)];
                return bytes.mid(s[QStringLiteral("offset")].toInteger(), s[QStringLiteral("length")].toInteger());
            };
            const QByteArray a = stream(firstSlots, firstBytes);
            EXPECT_FALSE(a.isEmpty()) << size << " stream of slot " << i + 1;
            EXPECT_TRUE(a == stream(secondSlots, secondBytes)) << size << " stream of slot " << i + 1 << " changed";
        }
        // The picture of the file that the slot's place says, by its colour.
        const QJsonValue large = firstSlots[i][QStringLiteral("large")];
        const QImage decoded = QImage::fromData(
            firstBytes.mid(large[QStringLiteral("offset")].toInteger(), large[QStringLiteral("length")].toInteger()), "JPEG");
        ASSERT_FALSE(decoded.isNull()) << i;
        const QColor expected = QColor::fromHsv(order[i].mid(6, 2).toInt() * 22, 150, 230);
        const QColor got = decoded.pixelColor(decoded.width() / 2, decoded.height() / 2);
        EXPECT_LE(std::abs(got.red() - expected.red()) + std::abs(got.green() - expected.green()) +
                      std::abs(got.blue() - expected.blue()), 12)
            << "slot " << i + 1;
    }
}

// Started in English, switched to Hungarian from the Languages menu: the
// menus, the status bar (the project's field too), the About box and the
// toolkit's own buttons speak it at once, and it is the language saved at
// exit.
TEST_F(RealWindow, SpeaksTheLanguageChosenFromItsMenuAndKeepsItAfterQuitting) {
    const fs::path languages = work / "program" / "Pivora Builder.languages";
    const QHash<QString, QString> english = languageTexts(languages / "en_GB.language");
    const QHash<QString, QString> hungarian = languageTexts(languages / "hu_HU.language");
    ASSERT_TRUE(english.contains(QStringLiteral("tMenuLANGUAGES"))) << "no English texts in " << languages;
    for (const char* key : {"tLangFileNAME", "tMenuFILE", "tMenuNEW", "tMenuQUIT", "tMenuEDIT", "tMenuLANGUAGES",
                            "tMenuHELP", "tMenuABOUT", "tSbNAME", "tsbAUTHOR", "tSbQUALITY", "tAboutTITLE", "tGenOK",
                            "tReqSURETOEXIT"})
        ASSERT_TRUE(hungarian.contains(QString::fromLatin1(key))) << key << " is missing from the Hungarian texts";
    const auto hu = [&](const char* key) { return hungarian.value(QString::fromLatin1(key)); };
    const QString yes = QStringLiteral("Igen");  // the toolkit's own Hungarian text

    QStringList said;
    std::string log;
    ASSERT_NO_FATAL_FAILURE(drive({QStringLiteral("--scenario"), QStringLiteral("language"),
                                   QStringLiteral("--languages-menu"), english.value(QStringLiteral("tMenuLANGUAGES")),
                                   QStringLiteral("--language"), hu("tLangFileNAME"),
                                   QStringLiteral("--file-text"), hu("tMenuFILE"), QStringLiteral("--quit-text"), hu("tMenuQUIT"),
                                   QStringLiteral("--help-text"), hu("tMenuHELP"), QStringLiteral("--about-text"), hu("tMenuABOUT"),
                                   QStringLiteral("--ok-text"), hu("tGenOK"), QStringLiteral("--yes-text"), yes},
                                  said, log));

    EXPECT_EQ(linesOf(said, QStringLiteral("menu")),
              (QStringList{hu("tMenuFILE"), hu("tMenuEDIT"), hu("tMenuLANGUAGES"), hu("tMenuHELP")})) << log;
    EXPECT_TRUE(linesOf(said, QStringLiteral("entry")).contains(hu("tMenuFILE") + QLatin1Char('\t') + hu("tMenuNEW"))) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("checked")), QStringList{hu("tLangFileNAME")}) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("status")),
              (QStringList{hu("tSbNAME"), hu("tsbAUTHOR"), hu("tSbQUALITY"), hu("tSbPROJECT")})) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("window")), QStringList{hu("tAboutTITLE")}) << log;
    EXPECT_TRUE(linesOf(said, QStringLiteral("button")).contains(hu("tGenOK"))) << log;
    EXPECT_TRUE(linesOf(said, QStringLiteral("question")).value(0).contains(hu("tReqSURETOEXIT"))) << log;
    EXPECT_TRUE(linesOf(said, QStringLiteral("answer")).contains(yes)) << log;
    EXPECT_TRUE(said.contains(QStringLiteral("ended 0"))) << log;
    EXPECT_TRUE(fs::exists(artifacts / "realwindow-atspi-about.png"));

    QFile prefs(QString::fromStdString((work / "home" / ".config" / "Kestravo" / "Pivora Builder" / "Pivora Builder.prefs").string()));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly)) << "no preferences file in the private home";
    EXPECT_TRUE(prefs.readAll().contains("Language = hu_HU")) << log;
}

// The whole path from the keyboard alone (keyboard_driver.py sends real keys
// and only reads the accessibility bus): New by F10 and the arrows and by
// Ctrl+N, the About box, sixteen pictures through the file dialog, the
// Properties dialog by Alt+Return, a row selected and commented, Delete in
// the field, a build cancelled, a picture deleted, another language by its
// access letters, and Ctrl+Q. Every window of the program is a frame or a
// dialog to the bus, with a name for each control. The program runs on one
// core, so that the build lasts long enough to be cancelled.
TEST_F(RealWindow, EveryCommandWorksFromTheKeyboardAlone) {
    fs::create_directories(work / "pictures");
    QStringList typed, expected;
    for (int n = 1; n <= 16; ++n) {
        // Rows of noise, each repeating 64 pixels across: light to store as
        // PNG, but every block of it is detail to the pack's encoder.
        QImage picture(3840, 2160, QImage::Format_RGB32);
        quint32 seed = 2463534242u * static_cast<quint32>(n);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < 64; ++x) {
                seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
                row[x] = 0xFF000000u | (seed & 0xFFFFFFu);
            }
            for (int x = 64; x < picture.width(); ++x) row[x] = row[x - 64];
        }
        const QString name = QStringLiteral("cliff-%1.png").arg(n, 2, 10, QLatin1Char('0'));
        const QString path = QString::fromStdString((work / "pictures").string()) + QLatin1Char('/') + name;
        ASSERT_TRUE(picture.save(path, "PNG", 80));
        typed << path;
        expected << name;
    }
    const fs::path languages = work / "program" / "Pivora Builder.languages";
    const QHash<QString, QString> english = languageTexts(languages / "en_GB.language");
    const QHash<QString, QString> hungarian = languageTexts(languages / "hu_HU.language");
    ASSERT_FALSE(hungarian.value(QStringLiteral("tMenuFILE")).isEmpty()) << "no Hungarian texts in " << languages;
    const auto en = [&](const char* key) { return english.value(QString::fromLatin1(key)); };
    const auto hu = [&](const char* key) { return hungarian.value(QString::fromLatin1(key)); };
    const fs::path packFile = work / "cliffs.tovi";

    QStringList arguments{QStringLiteral("--title"), QStringLiteral("Cliffs by the sea"), QStringLiteral("--pack-file"),
                          QString::fromStdString(packFile.string()),
                          // The first letters of "Languages" and "Magyar", free in their menus.
                          QStringLiteral("--languages-key"), QStringLiteral("l"), QStringLiteral("--language-key"),
                          QStringLiteral("m")};
    if (!QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty()) arguments << QStringLiteral("--one-core");
    QStringList said;
    std::string log;
    const QString script = QFileInfo(qEnvironmentVariable("PIVORA_ATSPI_DRIVER")).dir().filePath(QStringLiteral("keyboard_driver.py"));
    ASSERT_NO_FATAL_FAILURE(drive(arguments + QStringList{QStringLiteral("--pictures")} + typed, said, log, {}, script));

    EXPECT_TRUE(linesOf(said, QStringLiteral("nameless")).isEmpty()) << log;
    EXPECT_TRUE(linesOf(said, QStringLiteral("filler")).isEmpty()) << log;
    const QStringList windows = linesOf(said, QStringLiteral("window"));
    for (const QString& window : {QStringLiteral("frame ") + kTitle, QStringLiteral("dialog ") + en("tNewTITLE"),
                                  QStringLiteral("dialog ") + en("tAboutTITLE"), QStringLiteral("dialog ") + en("tPropertiesTITLE"),
                                  QStringLiteral("dialog ") + en("tBuildTITLE")})
        EXPECT_TRUE(windows.contains(window)) << window.toStdString() << "\n" << log;
    const QStringList fileDialog = linesOf(said, QStringLiteral("file-dialog")).value(0).split(QLatin1Char(' '));
    ASSERT_EQ(fileDialog.size(), 2) << log;
    EXPECT_GE(fileDialog[0].toInt(), 900) << log;  // its columns whole
    EXPECT_GE(fileDialog[1].toInt(), 560) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("slot")), expected) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("selected")), QStringList{QStringLiteral("2")}) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("preview")), QStringList{en("tMainPREVIEW") + QLatin1Char('|') + expected[2]}) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("comment")), QStringList{QStringLiteral("Lighthouse")}) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("field")), QStringList{QStringLiteral("ighthouse")}) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("cancelled")), QStringList{en("tReqCANCELLED")}) << log;
    EXPECT_FALSE(fs::exists(packFile)) << "a cancelled build left its file";
    EXPECT_EQ(linesOf(said, QStringLiteral("emptied")), QStringList{QString()}) << log;
    EXPECT_EQ(linesOf(said, QStringLiteral("menu")),
              (QStringList{hu("tMenuFILE"), hu("tMenuEDIT"), hu("tMenuLANGUAGES"), hu("tMenuHELP")})) << log;
    EXPECT_TRUE(said.contains(QStringLiteral("ended 0"))) << log;

    QFile prefs(QString::fromStdString((work / "home" / ".config" / "Kestravo" / "Pivora Builder" / "Pivora Builder.prefs").string()));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly)) << "no preferences file in the private home";
    const QByteArray saved = prefs.readAll();
    EXPECT_TRUE(saved.contains("Language = hu_HU")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[File dialogs]")) << saved.toStdString();
}

}  // namespace
