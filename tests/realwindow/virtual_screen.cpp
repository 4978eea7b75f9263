/*
 * Builds the private screen a real-window test runs on and takes it down again. start() makes the
 * folders, starts Xvfb, derives the environment from the display number it is told, starts openbox
 * in that environment, connects the test itself and last copies the program into the work folder.
 * A failed ASSERT returns from start() early, so stop() must cope with a screen that is half
 * built. run() is the helper for short tools, and start() uses it to ask whether openbox is ready.
 */
#include "virtual_screen.h"

#include <QByteArray>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <system_error>
#include <vector>

namespace pivora::realwindow {

namespace fs = std::filesystem;

Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, int msecs) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Result r;
    // A program that cannot be started ends like one that runs too long: waitForFinished returns
    // false, and the default Result, with exit code -1 and no output, goes back.
    if (!p.waitForFinished(msecs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return r;
}

void VirtualScreen::start(const std::string& name, int width, int height) {
    work = fs::temp_directory_path() / ("pivora-" + name + "-" + std::to_string(QCoreApplication::applicationPid()));
    fs::remove_all(work);
    for (const char* folder : {"home", "elsewhere", "runtime", "program"}) fs::create_directories(work / folder);
    fs::permissions(work / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    // Xvfb takes a free display number itself and tells it once it accepts
    // clients, so that tests running side by side never pick the same one.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted()) << "Xvfb did not start (Debian package xvfb)";
    QByteArray number;
    ASSERT_TRUE(eventually([&] {
        // The number can arrive in pieces, so the bytes are gathered until the newline that ends
        // it: a 7 and a newline become the display ":7".
        xvfb.waitForReadyRead(50);
        number += xvfb.readAllStandardOutput();
        return number.endsWith('\n');
    })) << "Xvfb did not tell its display number";
    display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    const std::string socket = "/tmp/.X11-unix/X" + display.mid(1).toStdString();
    ASSERT_TRUE(eventually([&] { return fs::exists(socket); }));

    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), QString::fromStdString((work / "home").string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((work / "home" / ".config").string()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((work / "runtime").string()));
    // Left over from the surrounding desktop, these would change the platform or the scale. A test
    // that wants a scale factor adds it afterwards.
    for (const char* variable : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                 "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING"})
        env.remove(QString::fromLatin1(variable));

    windowManager.setProcessEnvironment(env);
    windowManager.start(QStringLiteral("openbox"), {});
    ASSERT_TRUE(windowManager.waitForStarted());
    // A window mapped while openbox is still starting stays unmapped, so
    // the program starts only once openbox answers for its desktops.
    ASSERT_TRUE(eventually([&] {
        return run(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")}, env, 5000).exitCode == 0;
    })) << "openbox did not start";

    // The test connects to the same screen to take screenshots.
    qputenv("DISPLAY", display.toLocal8Bit());
    // The platform and the display are read when the QGuiApplication is constructed, so these
    // variables are set before it.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((work / "runtime").string()));
    // QGuiApplication keeps using argc and argv while it lives, so both are static and the name
    // they lead to is a member.
    static int argc = 1;
    applicationName_ = "pivora_" + name + "_tests";
    static char* argv[] = {nullptr, nullptr};
    argv[0] = applicationName_.data();
    gui = std::make_unique<QGuiApplication>(argc, argv);

    const fs::path bin = qEnvironmentVariable("PIVORA_PROGRAM_DIR").toStdString();
    fs::copy_file(bin / "pivora-builder", work / "program" / "pivora-builder");
    if (fs::exists(bin / "Pivora Builder.languages"))
        fs::copy(bin / "Pivora Builder.languages", work / "program" / "Pivora Builder.languages",
                 fs::copy_options::recursive);
    artifacts = qEnvironmentVariable("PIVORA_ARTIFACT_DIR").toStdString();
    fs::create_directories(artifacts);
}

// The program and the test's own connection are clients of the screen, so they go before Xvfb
// does. The state checks, the reset and the cleared path let a second call, such as the
// destructor's after TearDown, find nothing left to do.
void VirtualScreen::stop() {
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
    gui.reset();
    if (windowManager.state() != QProcess::NotRunning) {
        windowManager.terminate();
        windowManager.waitForFinished(5000);
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
    if (!work.empty()) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        work.clear();
    }
}

}  // namespace pivora::realwindow
